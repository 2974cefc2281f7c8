// The deck's two equalisers: the 3-band EQ of the channel strip and the
// sixteen-band graphic EQ. Designing (set_*) may run on any thread that owns
// the bank; the run functions are for the audio thread (lock-free, no
// allocation). Designing never touches the filter states, so a gain change
// takes effect on the next sample without a click or a reset.
#pragma once

#include <array>

#include "fx/bands.h"
#include "fx/biquad.h"

namespace fx {

// Gains whose magnitude stays below this many dB leave a bank bypassed.
inline constexpr float FLAT_DB = 0.05f;

// The channel strip's knobs: band 0 (GRAVES) a 220 Hz low shelf, its gain acting
// below 220 Hz; band 1 (MÉDIUMS) a 1200 Hz peak, Q 0.7; band 2 (AIGUS) a 4500 Hz
// high shelf, its gain acting above 4500 Hz. Shelves of slope S = 1.
struct Eq3 {
    std::array<StereoSection, 3> bands{};
    std::array<float, 3> gains{};  // dB
};

// Sixteen peaking sections, Q 2.1, at BAND_FREQS (pinned to 0.45 × rate).
struct GraphicEq {
    std::array<StereoSection, BAND_COUNT> bands{};
    std::array<float, BAND_COUNT> gains{};  // dB
};

// Computes the three sections for `rate` and stores the gains.
// Return: true when every gain is below FLAT_DB in magnitude (bank bypassed).
bool set_eq3(Eq3& eq, const std::array<float, 3>& gains, float rate);

// Computes the sixteen sections for `rate` and stores the gains.
// Return: true when every gain is below FLAT_DB in magnitude (bank bypassed).
bool set_graphic_eq(GraphicEq& geq, const std::array<float, BAND_COUNT>& gains, float rate);

// One stereo frame through band 0, 1 and 2. Audio thread.
inline void run_eq3(Eq3& eq, float& l, float& r) {
    for (StereoSection& s : eq.bands) s.run(l, r);
}

// One stereo frame through graphic bands 0 to 15 in cascade. Audio thread.
inline void run_graphic_eq(GraphicEq& geq, float& l, float& r) {
    for (StereoSection& s : geq.bands) s.run(l, r);
}

// The deck's EQ stage for one frame: the 3-band EQ unless it is flat, then the
// graphic EQ when it is on and not flat. A bypassed bank's states neither run
// nor reset, so it resumes where it was. Audio thread.
inline void run_deck_eqs(Eq3& eq, bool eq_flat, GraphicEq& geq, bool geq_on, bool geq_flat,
                         float& l, float& r) {
    if (!eq_flat) run_eq3(eq, l, r);
    if (geq_on && !geq_flat) run_graphic_eq(geq, l, r);
}

}  // namespace fx
