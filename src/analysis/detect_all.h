// Overview, tempo and key of one track's mono signal, as a load computes them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/detect_bpm.h"
#include "analysis/waveform.h"

namespace analysis {

struct Detection {
    std::vector<WaveformPoint> waveform;
    std::optional<Beat> beat;
    std::optional<std::uint8_t> key;
};

// The signal the analyses take: (L + R) * 0.5 for each whole frame of interleaved
// stereo. Pure; any thread except the audio thread.
std::vector<float> mono_of(std::span<const float> stereo);

// The same results as waveform(), detect_bpm() and key::detect_key() called one by
// one, in less time. Pure; any thread except the audio thread. Pre: rate > 0.
Detection detect_all(std::span<const float> mono, std::uint32_t rate);

}  // namespace analysis
