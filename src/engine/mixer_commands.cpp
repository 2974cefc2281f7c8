// How the render applies each command.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/mixer.h"

namespace engine {

namespace {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

void load(Mixer& m, Deck& d, Cmd::Load& c) {
    d.playing = false;
    d.fade = 0;
    d.pos = 0;
    d.loop_range.reset();
    TrackRef old = std::exchange(d.track, std::move(c.track));
    if (old) {
        // With the main thread gone, the track comes back here and is released now.
        auto unsent = m.retired.send(std::move(old));
        (void)unsent;
    }
}

void seek(Mixer& m, Deck& d, double pos) {
    if (!d.track) {
        d.pos = 0;
        return;
    }
    if (d.keylock) pos += keylock_latency(d, m.rate);
    const double last = static_cast<double>(d.track->frames > 0 ? d.track->frames - 1 : 0);
    d.pos = std::clamp(pos, 0.0, last);
}

void glide(Mixer& m, Deck& d, double target, float seconds) {
    const float span = std::max(seconds, 0.01f) * m.rate;
    const double step = std::max(std::abs(target - d.rate) / static_cast<double>(span), 1e-12);
    d.ramp = std::pair{target, step};
}

void key_lock(Mixer& m, Deck& d, Cmd::KeyLock& c) {
    std::unique_ptr<platform::Stretcher> held;
    if (!d.stretcher) {
        d.stretcher = std::move(c.stretcher);
    } else {
        held = std::move(c.stretcher);
    }
    if (c.on) {
        if (d.stretcher && !d.keylock) {
            d.stretcher->reset();
            d.keylock = true;
            d.pos += keylock_latency(d, m.rate);
        }
    } else if (d.keylock) {
        d.pos -= keylock_latency(d, m.rate);
        d.keylock = false;
    }
    // A second stretcher for a deck that has one is released here, on the audio thread.
    held.reset();
}

}  // namespace

void Mixer::apply(Cmd&& cmd) {
    auto deck = [this](std::size_t index) -> Deck* { return index < decks.size() ? &decks[index] : nullptr; };
    std::visit(
        Overloaded{
            [&](Cmd::Load& c) {
                if (Deck* d = deck(c.deck)) load(*this, *d, c);
            },
            [&](Cmd::Play& c) {
                if (Deck* d = deck(c.deck)) d->playing = c.playing && d->track != nullptr;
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
                recorder.reset();
                recorder = RecorderFeed{std::move(c.ring), std::move(c.dropped)};
            },
            [&](Cmd::DetachRecorder&) { recorder.reset(); },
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
                if (Deck* d = deck(c.deck)) key_lock(*this, *d, c);
            },
        },
        cmd.kind);
}

}  // namespace engine
