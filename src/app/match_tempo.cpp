#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace app {

bool App::match_tempo(std::size_t deck) {
    Deck& self = decks[deck];
    const Deck& other = decks[deck ^ 1];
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

}  // namespace app
