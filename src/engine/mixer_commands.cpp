// How the render applies each command. Whatever a command makes the render let go of
// goes back to the main thread over the returned channel: nothing is freed here.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/mixer.h"

namespace engine {

namespace {

// Merges the lambdas given to std::visit into one callable, so each command kind gets its own
// overload and the generic lambda in hands_back covers every kind that hands nothing back.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Gives `item` back to the main thread. Only when its end is gone (or, outside
// apply_commands, every slot is taken) is the item released here.
void hand_back(Mixer& m, Released&& item) {
    // try_send gives back whatever it could not send; discarding that result here is what releases
    // the item on this thread, which apply_commands avoids by checking for a free slot first.
    auto refused = m.retired.try_send(std::move(item));
    (void)refused;
}

// Lets go of the attached recorder: its writer sees the ring end gone at once, the
// end itself goes back to the main thread.
void let_go_of_recorder(Mixer& m) {
    if (!m.recorder) return;
    // Closed before the hand-back, so the writer sees the end gone at once even while the feed
    // still waits in the channel.
    m.recorder->ring.close();
    hand_back(m, std::move(*m.recorder));
    m.recorder.reset();
}

// Stops the deck and rewinds it to frame 0 with no loop; the old track goes back only when there
// was one, which is what hands_back predicts for a Load.
void load(Mixer& m, Deck& d, Cmd::Load& c) {
    ++d.plays;
    ++d.moves;
    d.playing = false;
    d.fade = 0;
    d.pos = 0;
    d.loop_range.reset();
    TrackRef old = std::exchange(d.track, std::move(c.track));
    if (old) hand_back(m, std::move(old));
}

void seek(Mixer& m, Deck& d, double pos) {
    ++d.moves;
    if (!d.track) {
        d.pos = 0;
        return;
    }
    // With key lock on, the target moves by keylock_latency before the clamp, as key_lock does
    // when it turns on.
    if (d.keylock) pos += keylock_latency(d, m.rate);
    // A 1000-frame track allows 0 to 999; an empty track pins the position at 0.
    const double last = static_cast<double>(d.track->frames > 0 ? d.track->frames - 1 : 0);
    d.pos = std::clamp(pos, 0.0, last);
}

void glide(Mixer& m, Deck& d, double target, float seconds) {
    // The glide spans max(seconds, 0.01) × rate steps: at 44100 Hz, 0.5 s from rate 1.0 to 1.06
    // gives 22050 steps of about 2.7e-6. The 1e-12 floor keeps the step above zero when the target
    // already equals the rate.
    const float span = std::max(seconds, 0.01f) * m.rate;
    const double step = std::max(std::abs(target - d.rate) / static_cast<double>(span), 1e-12);
    d.ramp = std::pair{target, step};
}

void key_lock(Mixer& m, Deck& d, Cmd::KeyLock& c) {
    std::unique_ptr<platform::Stretcher> held;
    // Only the first stretcher a deck receives is kept; a later one is held and handed back,
    // matching hands_back.
    if (!d.stretcher) {
        d.stretcher = std::move(c.stretcher);
    } else {
        held = std::move(c.stretcher);
    }
    if (c.on) {
        // Turning on needs a stretcher and does nothing when already on; the stretcher restarts
        // and the position moves forward by the latency, while turning off moves it back.
        if (d.stretcher && !d.keylock) {
            d.stretcher->reset();
            d.keylock = true;
            d.pos += keylock_latency(d, m.rate);
        }
    } else if (d.keylock) {
        d.pos -= keylock_latency(d, m.rate);
        d.keylock = false;
    }
    // A second stretcher for a deck that has one goes back to the main thread.
    if (held) hand_back(m, std::move(held));
}

}  // namespace

void Mixer::apply_commands() {
    // A command that hands nothing back always applies; one that does needs a free slot, or a
    // closed channel, where hand_back releases the item here. Each such command hands back one
    // item, so one slot is enough.
    auto can_apply = [this](const Cmd& cmd) { return !hands_back(cmd) || retired.has_room() || retired.closed(); };
    // The parked command goes first, and while it still cannot apply nothing else is read, so
    // commands keep their queued order.
    if (waiting) {
        if (!can_apply(*waiting)) return;
        apply(std::move(*waiting));
        waiting.reset();
    }
    while (auto cmd = commands.try_recv()) {
        if (!can_apply(*cmd)) {
            // Already taken off the queue, so it is parked and retried at the next call.
            waiting = std::move(cmd);
            return;
        }
        apply(std::move(*cmd));
    }
}

bool Mixer::hands_back(const Cmd& cmd) const {
    // Must mirror apply case by case, or an item could meet a full channel and be released on the
    // audio thread. A missing deck counts only the item the command carries.
    auto deck = [this](std::size_t index) -> const Deck* { return index < decks.size() ? &decks[index] : nullptr; };
    return std::visit(
        Overloaded{
            [&](const Cmd::Load& c) {
                const Deck* d = deck(c.deck);
                return d ? d->track != nullptr : c.track != nullptr;
            },
            [&](const Cmd::KeyLock& c) {
                const Deck* d = deck(c.deck);
                return c.stretcher != nullptr && (!d || d->stretcher != nullptr);
            },
            [&](const Cmd::AttachRecorder&) { return recorder.has_value(); },
            [&](const Cmd::DetachRecorder&) { return recorder.has_value(); },
            [](const auto&) { return false; },
        },
        cmd.kind);
}

void Mixer::apply(Cmd&& cmd) {
    // An out-of-range deck index makes a per-deck command do nothing, except that a carried track
    // or stretcher still goes back.
    auto deck = [this](std::size_t index) -> Deck* { return index < decks.size() ? &decks[index] : nullptr; };
    std::visit(
        Overloaded{
            [&](Cmd::Load& c) {
                if (Deck* d = deck(c.deck)) {
                    load(*this, *d, c);
                } else if (c.track) {
                    hand_back(*this, std::move(c.track));  // no such deck: the track goes back unused
                }
            },
            [&](Cmd::Play& c) {
                if (Deck* d = deck(c.deck)) {
                    ++d->plays;
                    // A deck without a track never plays, whatever the command asks.
                    d->playing = c.playing && d->track != nullptr;
                }
            },
            [&](Cmd::Seek& c) {
                if (Deck* d = deck(c.deck)) seek(*this, *d, c.pos);
            },
            [&](Cmd::Rate& c) {
                if (Deck* d = deck(c.deck)) {
                    d->rate = c.rate;
                    d->ramp.reset();
                }
            },
            [&](Cmd::Glide& c) {
                if (Deck* d = deck(c.deck)) glide(*this, *d, c.target, c.seconds);
            },
            [&](Cmd::Bend& c) {
                if (Deck* d = deck(c.deck)) d->bend = c.bend;
            },
            [&](Cmd::Reverse& c) {
                if (Deck* d = deck(c.deck)) d->reverse = c.on;
            },
            [&](Cmd::PingPong& c) {
                if (Deck* d = deck(c.deck)) {
                    d->ping_pong = c.on;
                    d->backwards = false;
                }
            },
            [&](Cmd::Fx& c) {
                if (Deck* d = deck(c.deck)) d->fx.set_params(c.params);
            },
            [&](Cmd::BeatLength& c) {
                if (Deck* d = deck(c.deck)) d->fx.set_beat(c.seconds);
            },
            [&](Cmd::Loop& c) {
                if (Deck* d = deck(c.deck)) d->loop_range = c.range;
            },
            [&](Cmd::Volume& c) {
                if (Deck* d = deck(c.deck)) d->volume = c.volume;
            },
            [&](Cmd::Eq& c) {
                if (Deck* d = deck(c.deck)) set_eq(*d, c.gains, rate);
            },
            [&](Cmd::Crossfader& c) { crossfader = std::clamp(c.position, 0.0f, 1.0f); },
            [&](Cmd::Master& c) { master = c.volume; },
            [&](Cmd::AttachRecorder& c) {
                // The previous feed is closed and handed back before the new one is stored, so at
                // most one feed is attached.
                let_go_of_recorder(*this);
                recorder = RecorderFeed{std::move(c.ring), std::move(c.dropped)};
            },
            [&](Cmd::DetachRecorder&) { let_go_of_recorder(*this); },
            [&](Cmd::Pfl& c) {
                if (Deck* d = deck(c.deck)) d->pfl = c.on;
            },
            [&](Cmd::CueMix& c) { cue_mix = std::clamp(c.mix, 0.0f, 1.0f); },
            [&](Cmd::CueVolume& c) { cue_volume = c.volume; },
            [&](Cmd::Input& c) {
                input_to_master = c.to_master;
                input_gain = c.gain;
            },
            [&](Cmd::Geq& c) {
                if (Deck* d = deck(c.deck)) set_geq(*d, c.gains, c.on, rate);
            },
            [&](Cmd::KeyLock& c) {
                if (Deck* d = deck(c.deck)) {
                    key_lock(*this, *d, c);
                } else if (c.stretcher) {
                    hand_back(*this, std::move(c.stretcher));
                }
            },
        },
        cmd.kind);
}

}  // namespace engine
