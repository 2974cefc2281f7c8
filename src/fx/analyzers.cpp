/*
 * Designs each band's band-pass at its rate-pinned centre with alpha scale 0.125 (Q 4) and zeroes
 * its states; levels stay.
 */
#include "fx/analyzers.h"

namespace fx {

void set_analyzers(Analyzers& a, float rate) {
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        const Biquad c = band_pass(band_centre(i, rate), 0.125f, rate);
        a.b0[i] = c.b0;
        a.b1[i] = c.b1;
        a.b2[i] = c.b2;
        a.a1[i] = c.a1;
        a.a2[i] = c.a2;
        a.s1[i] = 0;
        a.s2[i] = 0;
    }
}

}  // namespace fx
