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

OverviewPass::OverviewPass(std::uint32_t rate, std::size_t expected_samples)
    : hop_(beat_hop(rate)), a_(waveform_lowpass(rate)), b_(beat_lowpass(rate)) {
    out_.waveform.reserve((expected_samples + WAVEFORM_BLOCK - 1) / WAVEFORM_BLOCK);
    out_.envelopes.low.reserve((expected_samples + hop_ - 1) / hop_);
    out_.envelopes.full.reserve((expected_samples + hop_ - 1) / hop_);
}

void OverviewPass::add(std::span<const float> mono) {
    const float* x = mono.data();
    std::size_t left = mono.size();
    while (left > 0) {
        const std::size_t m = std::min({left, WAVEFORM_BLOCK - in_block_, hop_ - in_hop_});
        add_both(x, m, a_, b_, block_, hop_sums_);
        x += m;
        left -= m;
        in_block_ += m;
        in_hop_ += m;
        if (in_block_ == WAVEFORM_BLOCK) {
            out_.waveform.push_back(block_.take(WAVEFORM_BLOCK));
            in_block_ = 0;
        }
        if (in_hop_ == hop_) {
            hop_sums_.take(out_.envelopes, hop_);
            in_hop_ = 0;
        }
    }
}

OverviewAndEnvelopes OverviewPass::finish() {
    if (in_block_ > 0) out_.waveform.push_back(block_.take(in_block_));
    if (in_hop_ > 0) hop_sums_.take(out_.envelopes, in_hop_);
    in_block_ = in_hop_ = 0;
    return std::move(out_);
}

OverviewAndEnvelopes overview_and_envelopes(std::span<const float> mono, std::uint32_t rate) {
    OverviewPass pass(rate, mono.size());
    pass.add(mono);
    return pass.finish();
}

}  // namespace analysis
