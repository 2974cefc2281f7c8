#include "fx/analyzers.h"

namespace fx {

void set_analyzers(Analyzers& a, float rate) {
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        a.sections[i] = band_pass(band_centre(i, rate), 0.125f, rate);
        a.states[i] = {};
    }
}

}  // namespace fx
