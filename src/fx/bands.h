// The sixteen bands shared by the graphic EQ and the band analysers.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace fx {

inline constexpr std::size_t BAND_COUNT = 16;

// Centre frequencies in Hz, band 0 to 15.
inline constexpr std::array<float, BAND_COUNT> BAND_FREQS = {
    25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 12500, 16000};

// The centre a band actually uses at `rate`: bands above 0.45 × rate are pinned there.
float band_centre(std::size_t band, float rate);

// Label of a band ("25", …, "630", "1k", "1.6k", …, "16k"); empty outside 0..15.
// Not on the audio thread (allocates).
std::string geq_label(std::size_t band);

}  // namespace fx
