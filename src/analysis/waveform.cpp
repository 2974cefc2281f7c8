#include "analysis/waveform.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

struct BlockSums {
    float peak = 0.0f;
    float sum = 0.0f;
    float lowsum = 0.0f;
};

// One block through the low-pass; `y` is the filter state, carried from block to
// block. Not inlined, and free of calls, so that the compiler keeps the state and the
// sums in registers (every vector register is clobbered by a call).
[[gnu::noinline]] BlockSums block_sums(const float* x, std::size_t m, float a, float& y) {
    float state = y, peak = 0.0f, sum = 0.0f, lowsum = 0.0f;
    for (std::size_t i = 0; i < m; ++i) {
        const float v = x[i];
        state = (v - state) * a + state;
        const float mag = std::fabs(v);
        peak = peak < mag ? mag : peak;
        sum += v * v;
        lowsum += state * state;
    }
    y = state;
    return {peak, sum, lowsum};
}

}  // namespace

float waveform_lowpass(std::uint32_t rate) { return 1.0f - std::exp(-1256.6371f / static_cast<float>(rate)); }

WaveformPoint waveform_point(float peak, float sum, float lowsum, std::size_t m) {
    const float rms = std::sqrt(sum / static_cast<float>(m));
    const float low = sum > 0.0f ? std::clamp(lowsum / sum, 0.0f, 1.0f) : 0.0f;
    return {peak, rms, low};
}

std::vector<WaveformPoint> waveform(std::span<const float> mono, std::uint32_t rate) {
    std::vector<WaveformPoint> points;
    const std::size_t n = mono.size();
    points.reserve((n + WAVEFORM_BLOCK - 1) / WAVEFORM_BLOCK);
    const float a = waveform_lowpass(rate > 0 ? rate : 1);
    float y = 0.0f;
    for (std::size_t start = 0; start < n; start += WAVEFORM_BLOCK) {
        const std::size_t m = std::min(WAVEFORM_BLOCK, n - start);
        const BlockSums b = block_sums(mono.data() + start, m, a, y);
        points.push_back(waveform_point(b.peak, b.sum, b.lowsum, m));
    }
    return points;
}

}  // namespace analysis
