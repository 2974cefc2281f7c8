/*
 * Designs the coefficient sections of the 3-band and graphic EQ banks for a sample rate, stores
 * the gains, and reports through the shared flat() check whether the bank can be bypassed; only
 * each section's coefficients are replaced, never its state.
 */
#include "fx/equalizer.h"

#include <cmath>

namespace fx {

namespace {

template <std::size_t N>
bool flat(const std::array<float, N>& gains) {
    for (float g : gains) {
        // Written as a negated less-than so that a NaN gain counts as not flat and keeps the bank
        // running; 0.04 dB is flat, 0.05 dB is not.
        if (!(std::abs(g) < FLAT_DB)) return false;
    }
    return true;
}

}  // namespace

bool set_eq3(Eq3& eq, const std::array<float, 3>& gains, float rate) {
    eq.bands[0].c = low_shelf(220.0f, gains[0], rate);
    eq.bands[1].c = peaking(1200.0f, gains[1], 1.4f, rate);
    eq.bands[2].c = high_shelf(4500.0f, gains[2], rate);
    eq.gains = gains;
    return flat(gains);
}

bool set_graphic_eq(GraphicEq& geq, const std::array<float, BAND_COUNT>& gains, float rate) {
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        geq.bands[i].c = peaking(band_centre(i, rate), gains[i], 4.2f, rate);
    }
    geq.gains = gains;
    return flat(gains);
}

}  // namespace fx
