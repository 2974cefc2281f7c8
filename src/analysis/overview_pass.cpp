#include "analysis/overview_pass.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// Running state of both filters and of the current block and hop.
struct PassState {
    float wave_y = 0.0f, peak = 0.0f, sum = 0.0f, lowsum = 0.0f;  // overview block
    float beat_y = 0.0f, hop_low = 0.0f, hop_full = 0.0f;          // tempo hop
};

// Samples that lie inside one block and one hop. Not inlined, and free of calls, so
// that the state stays in registers (every vector register is clobbered by a call).
// Each filter keeps its own operation order, so the results match the separate passes.
[[gnu::noinline]] void run(const float* x, std::size_t m, float a, float b, PassState& st) {
    PassState s = st;
    for (std::size_t i = 0; i < m; ++i) {
        const float v = x[i];
        s.wave_y = (v - s.wave_y) * a + s.wave_y;
        s.beat_y = s.beat_y + (v - s.beat_y) * b;
        const float mag = std::fabs(v);
        s.peak = s.peak < mag ? mag : s.peak;
        const float sq = v * v;
        s.sum += sq;
        s.lowsum += s.wave_y * s.wave_y;
        s.hop_low += s.beat_y * s.beat_y;
        s.hop_full += sq;
    }
    st = s;
}

}  // namespace

OverviewAndEnvelopes overview_and_envelopes(std::span<const float> mono, std::uint32_t rate) {
    OverviewAndEnvelopes out;
    const std::size_t n = mono.size();
    const std::size_t hop = beat_hop(rate);
    out.waveform.reserve((n + WAVEFORM_BLOCK - 1) / WAVEFORM_BLOCK);
    out.envelopes.low.reserve((n + hop - 1) / hop);
    out.envelopes.full.reserve((n + hop - 1) / hop);
    const float a = waveform_lowpass(rate);
    const float b = beat_lowpass(rate);

    PassState st;
    std::size_t block_start = 0, hop_start = 0, at = 0;
    while (at < n) {
        const std::size_t block_end = std::min(n, block_start + WAVEFORM_BLOCK);
        const std::size_t hop_end = std::min(n, hop_start + hop);
        const std::size_t end = std::min(block_end, hop_end);
        run(mono.data() + at, end - at, a, b, st);
        at = end;
        if (end == block_end) {
            out.waveform.push_back(waveform_point(st.peak, st.sum, st.lowsum, block_end - block_start));
            st.peak = st.sum = st.lowsum = 0.0f;
            block_start = end;
        }
        if (end == hop_end) {
            push_hop(out.envelopes, st.hop_low, st.hop_full, hop_end - hop_start);
            st.hop_low = st.hop_full = 0.0f;
            hop_start = end;
        }
    }
    return out;
}

}  // namespace analysis
