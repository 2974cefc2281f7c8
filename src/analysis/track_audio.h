// One decoded track in memory. Built once by the decoder, read-only afterwards,
// always held through std::shared_ptr<const TrackAudio>; the engine hands a replaced
// track back to the main thread so that it is never released on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace analysis {

struct TrackAudio {
    std::vector<float> samples;  // interleaved stereo L, R, L, R ...
    std::size_t frames = 0;      // samples.size() / 2
    std::uint32_t rate = 44100;  // Hz
};

}  // namespace analysis
