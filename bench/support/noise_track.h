// A stereo test track: a sine pair with some noise, the same samples on every call.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/track_audio.h"

namespace bench_support {

inline std::shared_ptr<const analysis::TrackAudio> noise_track(std::uint32_t rate, std::size_t seconds) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->rate = rate;
    track->frames = seconds * static_cast<std::size_t>(rate);
    track->samples.resize(2 * track->frames);
    std::uint32_t noise = 12345;
    for (std::size_t k = 0; k < track->frames; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float>(noise >> 9) / static_cast<float>(1u << 23) - 0.5f;
        const float t = static_cast<float>(k);
        track->samples[2 * k] = 0.3f * std::sin(t * 0.0314f) + 0.1f * n;
        track->samples[2 * k + 1] = 0.3f * std::sin(t * 0.0471f) + 0.1f * n;
    }
    return track;
}

}  // namespace bench_support
