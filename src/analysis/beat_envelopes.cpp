#include "analysis/beat_envelopes.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// One hop's samples. Not inlined, and free of calls, so that the compiler keeps the
// sums in registers (every vector register is clobbered by a call).
[[gnu::noinline]] void add_hop(const float* x, std::size_t m, float b, HopSums& sums) {
    HopSums s = sums;
    for (std::size_t i = 0; i < m; ++i) s.add(x[i], b);
    sums = s;
}

}  // namespace

std::size_t beat_hop(std::uint32_t rate) { return std::max<std::size_t>(64, rate / 172); }

float beat_lowpass(std::uint32_t rate) { return 1.0f - std::exp(-942.47784f / static_cast<float>(rate)); }

void HopSums::take(BeatEnvelopes& env, std::size_t m) {
    const float mf = static_cast<float>(m);
    env.low.push_back(std::log(low / mf + 1e-9f));
    env.full.push_back(std::log(full / mf + 1e-9f));
    low = full = 0.0f;
}

BeatEnvelopes beat_envelopes(std::span<const float> mono, std::uint32_t rate) {
    const std::size_t hop = beat_hop(rate);
    const std::size_t n = mono.size();
    BeatEnvelopes env;
    env.low.reserve((n + hop - 1) / hop);
    env.full.reserve((n + hop - 1) / hop);
    const float b = beat_lowpass(rate);
    HopSums sums;
    for (std::size_t start = 0; start < n; start += hop) {
        const std::size_t m = std::min(hop, n - start);
        add_hop(mono.data() + start, m, b, sums);
        sums.take(env, m);
    }
    return env;
}

}  // namespace analysis
