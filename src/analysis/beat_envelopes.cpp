#include "analysis/beat_envelopes.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

struct HopSums {
    float low = 0.0f;
    float full = 0.0f;
};

// One hop through the low-pass; `y` is the filter state, carried from hop to hop.
// Not inlined, and free of calls, so that the compiler keeps the state and the sums
// in registers (every vector register is clobbered by a call).
[[gnu::noinline]] HopSums hop_sums(const float* x, std::size_t m, float b, float& y) {
    float state = y, lowsum = 0.0f, fullsum = 0.0f;
    for (std::size_t i = 0; i < m; ++i) {
        const float v = x[i];
        state = state + (v - state) * b;
        lowsum += state * state;
        fullsum += v * v;
    }
    y = state;
    return {lowsum, fullsum};
}

}  // namespace

std::size_t beat_hop(std::uint32_t rate) { return std::max<std::size_t>(64, rate / 172); }

float beat_lowpass(std::uint32_t rate) { return 1.0f - std::exp(-942.47784f / static_cast<float>(rate)); }

void push_hop(BeatEnvelopes& env, float lowsum, float fullsum, std::size_t m) {
    const float mf = static_cast<float>(m);
    env.low.push_back(std::log(lowsum / mf + 1e-9f));
    env.full.push_back(std::log(fullsum / mf + 1e-9f));
}

BeatEnvelopes beat_envelopes(std::span<const float> mono, std::uint32_t rate) {
    const std::size_t hop = beat_hop(rate);
    const std::size_t n = mono.size();
    BeatEnvelopes env;
    env.low.reserve((n + hop - 1) / hop);
    env.full.reserve((n + hop - 1) / hop);
    const float b = beat_lowpass(rate);
    float y = 0.0f;
    for (std::size_t start = 0; start < n; start += hop) {
        const std::size_t m = std::min(hop, n - start);
        const HopSums sums = hop_sums(mono.data() + start, m, b, y);
        push_hop(env, sums.low, sums.full, m);
    }
    return env;
}

}  // namespace analysis
