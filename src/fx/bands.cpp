/*
 * Gives each band's centre frequency at a sample rate and its label.
 */
#include "fx/bands.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace fx {

float band_centre(std::size_t band, float rate) {
    // At 44100 Hz the limit is 19845 Hz and pins nothing; at 8000 Hz it is 3600 Hz, pinning bands
    // 11 to 15.
    return std::min(BAND_FREQS[band], 0.45f * rate);
}

std::string geq_label(std::size_t band) {
    if (band >= BAND_COUNT) return {};
    const float hz = BAND_FREQS[band];
    if (band < 8) return fmt::format("{}", static_cast<int>(hz));
    const float khz = hz / 1000.0f;
    if (khz == std::trunc(khz)) return fmt::format("{}k", static_cast<int>(khz));
    return fmt::format("{:.1f}k", khz);
}

}  // namespace fx
