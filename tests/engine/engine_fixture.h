// Helpers for engine tests: synthetic tracks and block rendering through the Mixer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "analysis/track_audio.h"
#include "engine/engine.h"

namespace engine_test {

using TrackRef = std::shared_ptr<const analysis::TrackAudio>;

// A track whose frame k is `fn(k)`.
inline TrackRef make_track(std::size_t frames, std::uint32_t rate,
                           const std::function<std::pair<float, float>(std::size_t)>& fn) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->samples.resize(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        auto [l, r] = fn(k);
        track->samples[2 * k] = l;
        track->samples[2 * k + 1] = r;
    }
    track->frames = frames;
    track->rate = rate;
    return track;
}

// Constant left and right values.
inline TrackRef dc_track(std::size_t frames, float l, float r, std::uint32_t rate = 44100) {
    return make_track(frames, rate, [=](std::size_t) { return std::pair{l, r}; });
}

// One render of `frames` frames on a `channels`-channel device.
inline std::vector<float> render(engine::Engine& engine, std::size_t frames, std::size_t channels = 2) {
    std::vector<float> out(frames * channels, -7.0f);
    std::lock_guard lock(engine.mixer->lock);
    engine.mixer->mixer.render(out.data(), out.size(), channels);
    return out;
}

inline engine::Mixer& mixer(engine::Engine& engine) { return engine.mixer->mixer; }

}  // namespace engine_test
