// The deck's sixteen band analysers: band-pass sections (Q 4, 0 dB peak) on
// the deck's mono signal after its effects, each feeding a peak level with
// decay. set_analyzers is for the owner of the bank (engine start and
// reconfiguration); run_analyzers is for the audio thread (lock-free, no
// allocation).
#pragma once

#include <array>

#include "fx/bands.h"
#include "fx/biquad.h"

namespace fx {

struct Analyzers {
    std::array<Biquad, BAND_COUNT> sections{};
    std::array<BiquadState, BAND_COUNT> states{};
};

// Levels of the sixteen bands (linear peak with decay).
using BandLevels = std::array<float, BAND_COUNT>;

// Per-sample decay of a band level.
inline constexpr float BAND_DECAY = 0.9996f;
// Below this band-0 level, digital silence stops the analysers.
inline constexpr float BAND_SILENCE = 1e-6f;

// Computes the sixteen sections for `rate` and clears their states; the
// levels (held by the caller) are not touched.
void set_analyzers(Analyzers& a, float rate);

// One mono sample m = (L + R) × 0.5. On digital silence (m == 0) with band 0 at
// or below BAND_SILENCE nothing runs and nothing changes. Otherwise each level
// becomes max(level × BAND_DECAY, |y|); a NaN y leaves the decayed level.
// Audio thread.
inline void run_analyzers(Analyzers& a, BandLevels& levels, float m) {
    if (m == 0.0f && levels[0] <= BAND_SILENCE) return;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        const float y = a.sections[i].run(a.states[i], m);
        const float decayed = levels[i] * BAND_DECAY;
        const float magnitude = y < 0 ? -y : y;
        levels[i] = magnitude > decayed ? magnitude : decayed;
    }
}

}  // namespace fx
