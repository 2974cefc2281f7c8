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

// Kept as one array per coefficient and state (not one struct per band) so that the
// sixteen bands run side by side in vector registers.
struct Analyzers {
    using Lane = std::array<float, BAND_COUNT>;
    alignas(64) Lane b0{}, b1{}, b2{}, a1{}, a2{};  // coefficients, divided by a0
    alignas(64) Lane s1{}, s2{};                    // states

    Biquad section(std::size_t band) const { return {b0[band], b1[band], b2[band], a1[band], a2[band]}; }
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
        // Transposed direct form II, as Biquad::run.
        const float y = a.b0[i] * m + a.s1[i];
        a.s1[i] = a.b1[i] * m - a.a1[i] * y + a.s2[i];
        a.s2[i] = a.b2[i] * m - a.a2[i] * y;
        const float decayed = levels[i] * BAND_DECAY;
        const float magnitude = y < 0 ? -y : y;
        levels[i] = magnitude > decayed ? magnitude : decayed;
    }
}

}  // namespace fx
