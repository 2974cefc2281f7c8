#include "analysis/overview_pass.h"

#include <algorithm>

namespace analysis {

namespace {

// Samples that lie inside one block and one hop, through the same per-sample steps as
// the separate passes. Not inlined, and free of calls, so that the sums stay in
// registers (every vector register is clobbered by a call).
[[gnu::noinline]] void add_both(const float* x, std::size_t m, float a, float b, BlockSums& block, HopSums& hop) {
    BlockSums bs = block;
    HopSums hs = hop;
    for (std::size_t i = 0; i < m; ++i) {
        bs.add(x[i], a);
        hs.add(x[i], b);
    }
    block = bs;
    hop = hs;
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

    BlockSums block;
    HopSums hop_sums;
    std::size_t block_start = 0, hop_start = 0, at = 0;
    while (at < n) {
        const std::size_t block_end = std::min(n, block_start + WAVEFORM_BLOCK);
        const std::size_t hop_end = std::min(n, hop_start + hop);
        const std::size_t end = std::min(block_end, hop_end);
        add_both(mono.data() + at, end - at, a, b, block, hop_sums);
        at = end;
        if (end == block_end) {
            out.waveform.push_back(block.take(block_end - block_start));
            block_start = end;
        }
        if (end == hop_end) {
            hop_sums.take(out.envelopes, hop_end - hop_start);
            hop_start = end;
        }
    }
    return out;
}

}  // namespace analysis
