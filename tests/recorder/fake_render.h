// Test helper: plays the mixer render's part on the recorder ring. Per output frame
// it pushes L then R when at least two slots are empty, else counts one lost frame.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/channels/spsc_ring.h"

namespace recorder_test {

inline void render_push(platform::RingProducer& ring, std::atomic<std::uint64_t>& lost, const float* frames,
                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (ring.empty_slots() >= 2) {
            ring.push(frames[2 * i]);
            ring.push(frames[2 * i + 1]);
        } else {
            lost.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// A `hz` sine at `rate`: L = amplitude × sin, R = −L (so a swap shows).
inline std::vector<float> stereo_sine(std::uint32_t rate, double hz, double amplitude, std::size_t frames) {
    std::vector<float> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        s[2 * i] = static_cast<float>(v);
        s[2 * i + 1] = static_cast<float>(-v);
    }
    return s;
}

}  // namespace recorder_test
