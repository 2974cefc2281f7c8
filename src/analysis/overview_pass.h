// The waveform overview and the tempo envelopes in one pass over the signal.
#pragma once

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

// Bit for bit what waveform() and beat_envelopes() give, in about the time of one of
// them: both low-pass filters are serial chains, and running them side by side lets
// the processor overlap them. Pure; any thread. Pre: rate > 0.
OverviewAndEnvelopes overview_and_envelopes(std::span<const float> mono, std::uint32_t rate);

}  // namespace analysis
