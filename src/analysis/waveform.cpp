#include "analysis/waveform.h"

#include <algorithm>
#include <cmath>

namespace analysis {

std::vector<WaveformPoint> waveform(std::span<const float> mono, std::uint32_t rate) {
    std::vector<WaveformPoint> points;
    const std::size_t n = mono.size();
    points.reserve((n + WAVEFORM_BLOCK - 1) / WAVEFORM_BLOCK);
    // One-pole low-pass at 200 Hz (2 pi 200 = 1256.6371).
    const float a = 1.0f - std::exp(-1256.6371f / static_cast<float>(rate > 0 ? rate : 1));
    float y = 0.0f;
    for (std::size_t start = 0; start < n; start += WAVEFORM_BLOCK) {
        const std::size_t end = std::min(n, start + WAVEFORM_BLOCK);
        float peak = 0.0f, sum = 0.0f, lowsum = 0.0f;
        for (std::size_t i = start; i < end; ++i) {
            const float x = mono[i];
            y = (x - y) * a + y;
            peak = std::max(peak, std::fabs(x));
            sum += x * x;
            lowsum += y * y;
        }
        const float m = static_cast<float>(end - start);
        const float rms = std::sqrt(sum / m);
        const float low = sum > 0.0f ? std::clamp(lowsum / sum, 0.0f, 1.0f) : 0.0f;
        points.push_back({peak, rms, low});
    }
    return points;
}

}  // namespace analysis
