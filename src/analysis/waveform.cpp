#include "analysis/waveform.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// One block's samples. Not inlined, and free of calls, so that the compiler keeps the
// sums in registers (every vector register is clobbered by a call).
[[gnu::noinline]] void add_block(const float* x, std::size_t m, float a, BlockSums& sums) {
    BlockSums s = sums;
    for (std::size_t i = 0; i < m; ++i) s.add(x[i], a);
    sums = s;
}

}  // namespace

float waveform_lowpass(std::uint32_t rate) { return 1.0f - std::exp(-1256.6371f / static_cast<float>(rate)); }

WaveformPoint BlockSums::take(std::size_t m) {
    const float rms = std::sqrt(sum / static_cast<float>(m));
    const float low = sum > 0.0f ? std::clamp(lowsum / sum, 0.0f, 1.0f) : 0.0f;
    const WaveformPoint point{peak, rms, low};
    peak = sum = lowsum = 0.0f;
    return point;
}

std::vector<WaveformPoint> waveform(std::span<const float> mono, std::uint32_t rate) {
    std::vector<WaveformPoint> points;
    const std::size_t n = mono.size();
    points.reserve((n + WAVEFORM_BLOCK - 1) / WAVEFORM_BLOCK);
    const float a = waveform_lowpass(rate > 0 ? rate : 1);
    BlockSums sums;
    for (std::size_t start = 0; start < n; start += WAVEFORM_BLOCK) {
        const std::size_t m = std::min(WAVEFORM_BLOCK, n - start);
        add_block(mono.data() + start, m, a, sums);
        points.push_back(sums.take(m));
    }
    return points;
}

}  // namespace analysis
