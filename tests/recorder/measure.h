// Test helper: level measures over interleaved stereo samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace recorder_test {

// Root mean square of one channel (0 = left) over `frames` frames from `first`.
inline double rms(const std::vector<float>& s, std::size_t channel, std::size_t first, std::size_t frames) {
    double sum = 0;
    for (std::size_t i = first; i < first + frames; ++i) sum += double(s[2 * i + channel]) * s[2 * i + channel];
    return std::sqrt(sum / static_cast<double>(frames));
}

}  // namespace recorder_test
