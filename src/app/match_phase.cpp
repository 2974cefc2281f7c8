#include <cmath>

#include "app/app.h"

namespace app {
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
    const auto self_bpm = known_bpm(self_deck);
    const auto other_bpm = known_bpm(other_deck);
    if (!self_bpm || !self_deck.loaded->audio) return;
    if (!other_bpm || !other_deck.loaded->audio) return;
    if (!engine || !deck_playing(o) || other_deck.reverse) return;

    const BeatClock self = beat_clock(self_deck, *self_bpm, (*engine->decks)[deck].position());
    const BeatClock other = beat_clock(other_deck, *other_bpm, (*engine->decks)[o].position());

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

}  // namespace app
