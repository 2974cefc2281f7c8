// The deck actions: the App methods that turn a gesture on one deck into changes of the
// interface-side Deck and commands for the engine, and the single door to the engine. Main thread.
//
// While a deck loads, the engine still holds its previous track, stopped, and `Deck::loaded` still
// describes it, while the title, path and hot cues are the coming file's already. Nothing here acts
// on that previous track: play and CUE decide whether the coming track starts when it lands, and
// whatever would move, loop or re-tempo the track is refused (the load resets all of it).

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "app/frame_steps.h"
#include "memory/memo.h"
#include "platform/dsp/stretcher.h"

namespace app {

void App::send(engine::Cmd cmd) {
    if (engine::carries_non_finite(cmd)) return;  // one NaN would poison a deck for good: dropped
    if (engine) {
        engine->send(std::move(cmd));
        settle(*this);  // what the command does shows in a later block of the engine
    }
    // Without an engine the command is dropped here, and with it whatever it carries (a track, a
    // recorder ring, a time-stretcher), on this thread.
}

bool App::deck_playing(std::size_t deck) const {
    return engine && engine->playing(deck);
}

double App::deck_position(std::size_t deck) const {
    return engine ? engine->position(deck) : 0.0;
}

namespace {

// Pitches closer than this are the same: nothing to send.
constexpr double PITCH_EPSILON = 1e-9;

// Frames per second of the deck's track; 44100 without one.
double track_rate(const Deck& deck) {
    return deck.loaded && deck.loaded->audio ? deck.loaded->audio->rate : 44100.0;
}

}  // namespace

void App::cue(std::size_t deck) {
    // A deck cued by hand takes over from simple playback, whichever deck that was playing.
    queue_end();
    Deck& d = decks[deck];
    if (d.loading) {
        // The coming track lands at its start, its CUE point, and stays there.
        d.autoplay = false;
        return;
    }
    if (deck_playing(deck)) {
        send(engine::Cmd::Play{deck, false});
        send(engine::Cmd::Seek{deck, d.cue_point});
        return;
    }
    const double p = deck_position(deck);
    if (std::abs(p - d.cue_point) < 1.0) send(engine::Cmd::Seek{deck, d.cue_point});
    else d.cue_point = p;
}

void App::play(std::size_t deck) {
    Deck& d = decks[deck];
    if (d.loading) {
        // Play and pause of the coming track: it starts when it lands, or not. A start the list
        // asked for counts as asked: the press takes it back, and the list ends.
        const bool starting = d.autoplay;
        queue_end();
        d.autoplay = !starting;
        return;
    }
    if (!d.loaded) return;
    // A deck played by hand takes over from simple playback.
    queue_end();
    if (deck_playing(deck)) {
        send(engine::Cmd::Play{deck, false});
        return;
    }
    if (d.sync) {
        match_tempo(deck);
        match_phase(deck);
    }
    send(engine::Cmd::Play{deck, true});
}

void App::hot_cue(std::size_t deck, std::size_t slot) {
    Deck& d = decks[deck];
    // While a load is under way the pads already hold the new file's cues but the engine still
    // plays the previous track: a jump would land in the wrong track, a stored cue would take the
    // previous track's position for the new file's.
    if (!d.loaded || d.loading) return;
    const double rate = track_rate(d);
    if (const auto t = d.hot_cues[slot]) {
        queue_end();
        send(engine::Cmd::Seek{deck, *t * rate});
        return;
    }
    // Storing a cue leaves simple playback running.
    d.hot_cues[slot] = deck_position(deck) / rate;
    remember(deck);
}

void App::leave_loop(std::size_t deck) {
    Deck& d = decks[deck];
    if (d.loading) return;
    d.loop_range.reset();
    d.loop_beats.reset();
    d.loop_in.reset();
    send(engine::Cmd::Loop{deck, std::nullopt});
}

void App::beat_loop(std::size_t deck, double beats) {
    Deck& d = decks[deck];
    if (d.loading) return;
    if (d.loop_beats && *d.loop_beats == beats) {
        leave_loop(deck);
        return;
    }
    const double r = track_rate(d);
    double beat = 0.5;  // seconds; a track without a tempo loops on half seconds from 0
    double grid = 0;
    if (const auto bpm = known_bpm(d)) {
        beat = 60 / *bpm;
        grid = d.loaded->offset;
    }
    const double s = deck_position(deck) / r;
    // A half-beat loop snaps to half beats, every longer loop to whole beats.
    const double quantum = beats < 1 ? beats * beat : beat;
    double start = std::floor((s - grid) / quantum) * quantum + grid;
    // In reverse the loop lies behind the position.
    if (d.reverse) start -= beats * beat - quantum;
    start = std::max(start, 0.0);
    const double end = start + beats * beat;
    d.loop_range = std::pair{start * r, end * r};
    d.loop_beats = beats;
    send(engine::Cmd::Loop{deck, d.loop_range});
}

bool App::match_tempo(std::size_t deck) {
    Deck& self = decks[deck];
    const Deck& other = decks[deck ^ 1];
    // A loading deck's tempo is the track's that goes.
    if (self.loading || other.loading) return false;
    const auto self_bpm = known_bpm(self);
    const auto other_bpm = known_bpm(other);
    if (!self_bpm || !other_bpm) return false;

    double ratio = (1 + other.pitch) * *other_bpm / *self_bpm;
    // Folding a ratio that is not a positive, finite number would never end.
    if (!std::isfinite(ratio) || ratio <= 0) return false;
    // Half- and double-time pairs match on the nearest octave.
    while (ratio > 1.4) ratio /= 2;
    while (ratio < 0.7) ratio *= 2;
    double p = ratio - 1;

    while (self.pitch_range < PITCH_RANGES.size() - 1 && std::abs(p) > PITCH_RANGES[self.pitch_range]) {
        ++self.pitch_range;
    }
    const double range = PITCH_RANGES[self.pitch_range];
    p = std::clamp(p, -range, range);

    if (!self.gliding && std::abs(self.pitch - p) <= 1e-9) return true;
    self.gliding = false;
    self.pitch = p;
    send(engine::Cmd::Rate{deck, 1 + p});
    return true;
}

namespace {

struct BeatClock {
    double beat;    // nominal beat, track seconds
    double period;  // real beat period at the deck's speed, seconds
    double time;    // position, track seconds
    double offset;  // first beat, track seconds
};

BeatClock beat_clock(const Deck& deck, double bpm, double position_frames) {
    const LoadedTrack& track = *deck.loaded;
    const double beat = 60 / bpm;
    return {beat, beat / (1 + deck.pitch), position_frames / track.audio->rate, track.offset};
}

}  // namespace

void App::match_phase(std::size_t deck) {
    const std::size_t o = deck ^ 1;
    const Deck& self_deck = decks[deck];
    const Deck& other_deck = decks[o];
    if (self_deck.loading || other_deck.loading) return;
    const auto self_bpm = known_bpm(self_deck);
    const auto other_bpm = known_bpm(other_deck);
    if (!self_bpm || !self_deck.loaded->audio) return;
    if (!other_bpm || !other_deck.loaded->audio) return;
    if (!engine || !deck_playing(o) || other_deck.reverse) return;

    const BeatClock self = beat_clock(self_deck, *self_bpm, deck_position(deck));
    const BeatClock other = beat_clock(other_deck, *other_bpm, deck_position(o));

    // A deck twice as slow as the other counts it in two-beat units, and the other way round.
    double h_other = other.beat;
    double h_self = self.beat;
    if (self.period > 1.4 * other.period) h_other = 2 * other.beat;
    else if (other.period > 1.4 * self.period) h_self = 2 * self.beat;

    const double x_other = (other.time - other.offset) / h_other;
    double f = x_other - std::trunc(x_other);
    if (f < 0) f += 1;
    const double x_self = (self.time - self.offset) / h_self;
    double target = (std::floor(x_self) + f) * h_self + self.offset;
    // Never move the deck by more than half a beat.
    if (target - self.time > h_self / 2) target -= h_self;
    else if (self.time - target > h_self / 2) target += h_self;
    if (target < 0) target += h_self;
    if (!std::isfinite(target)) return;

    send(engine::Cmd::Seek{deck, target * self_deck.loaded->audio->rate});
}

void App::set_pitch(std::size_t deck, double pitch) {
    Deck& d = decks[deck];
    if (d.loading) return;
    d.sync = false;
    if (!d.gliding && std::abs(d.pitch - pitch) <= PITCH_EPSILON) return;
    d.gliding = false;
    d.pitch = pitch;
    send(engine::Cmd::Rate{deck, 1 + pitch});
}

void App::glide(std::size_t deck) {
    Deck& d = decks[deck];
    if (d.loading) return;
    if (d.gliding) {
        // The speed stays where the glide has brought it.
        d.gliding = false;
        send(engine::Cmd::Rate{deck, 1 + d.pitch});
    } else if (d.pitch != 0) {
        d.sync = false;
        d.gliding = true;
        send(engine::Cmd::Glide{deck, 1.0, d.glide_secs});
    }
}

void App::toggle_reverse(std::size_t deck) {
    Deck& d = decks[deck];
    if (d.loading) return;
    d.reverse = !d.reverse;
    send(engine::Cmd::Reverse{deck, d.reverse});
}

void App::set_keylock(std::size_t deck, bool on) {
    Deck& d = decks[deck];
    std::unique_ptr<platform::Stretcher> stretcher;
    if (on && !d.stretch_sent) {
        // Built here, never on the audio thread; each deck hands one over at most once per run.
        // When none could be built nothing was handed over, so the next switch-on tries again.
        stretcher = platform::Stretcher::create(2, engine ? engine->rate : 44100);
        d.stretch_sent = stretcher != nullptr;
    }
    d.keylock = on;
    send(engine::Cmd::KeyLock{deck, on, std::move(stretcher)});
}

void App::remember(std::size_t deck) {
    const Deck& d = decks[deck];
    if (!d.path || !d.loaded) return;
    // While a load is under way `path` names the new file but `loaded` is still the previous
    // track: its tempo, first beat and key must not be stored under the new file.
    if (d.loading) return;
    const memory::Memo memo{d.loaded->bpm, d.hot_cues, d.loaded->offset, d.loaded->key};
    if (memory.insert(*d.path, memo)) memory_saver.save(memory);
}

}  // namespace app
