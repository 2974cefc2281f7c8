// The waveform overview and the tempo envelopes in one pass over the signal, fed all
// at once or piece by piece as a track is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/beat_envelopes.h"
#include "analysis/waveform.h"

namespace analysis {

struct OverviewAndEnvelopes {
    std::vector<WaveformPoint> waveform;
    BeatEnvelopes envelopes;
};

// Bit for bit what waveform() and beat_envelopes() give over the concatenation of
// every piece added, however the signal is cut: both low-pass filters are serial
// chains, and running them side by side lets the processor overlap them, so the pass
// takes about the time of one of them. One thread at a time; not the audio thread.
class OverviewPass {
public:
    // Pre: rate > 0. `expected_samples` only sizes the results up front (0: unknown).
    OverviewPass(std::uint32_t rate, std::size_t expected_samples);

    // The next samples of the mono signal (one per frame, (L + R) * 0.5).
    void add(std::span<const float> mono);

    // The points and hop values of everything added, the last block and hop possibly
    // shorter. The pass is spent afterwards.
    OverviewAndEnvelopes finish();

private:
    std::size_t hop_;
    float a_, b_;
    BlockSums block_;
    HopSums hop_sums_;
    std::size_t in_block_ = 0, in_hop_ = 0;  // samples added to the current block and hop
    OverviewAndEnvelopes out_;
};

// The whole signal in one call. Pure; any thread. Pre: rate > 0.
OverviewAndEnvelopes overview_and_envelopes(std::span<const float> mono, std::uint32_t rate);

}  // namespace analysis
