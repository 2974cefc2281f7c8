// Where the render sends the master pair and the headphones, and where the input comes
// from. Built on the main thread by the device layer and swapped in under the mixer lock.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>

#include "platform/channels/spsc_ring.h"

namespace engine {

struct CueRoute {
    struct Off {};
    // Headphone pair on the master device, from this 0-based channel.
    struct SameDevice {
        std::size_t first = 0;
    };
    // Headphones on a second device, fed through this ring (interleaved L, R).
    struct OtherDevice {
        platform::RingProducer ring;
    };
    using Kind = std::variant<Off, SameDevice, OtherDevice>;
};

struct Route {
    std::size_t out_channel = 0;  // first 0-based device channel of the master pair
    CueRoute::Kind cue = CueRoute::Off{};
    std::optional<platform::RingConsumer> input;  // interleaved L, R from the input device
};

// One L, R frame into a device frame of `channels` samples: a mono device gets
// (L + R) / 2, a wider one L at `first` and R at first + 1 when that pair fits.
// Audio thread, lock-free.
inline void put_pair(float* frame, std::size_t channels, std::size_t first, float l, float r) {
    if (channels == 1) {
        frame[0] = (l + r) * 0.5f;
    } else if (first + 1 < channels) {
        frame[first] = l;
        frame[first + 1] = r;
    }
}

// Both device rings hold this many samples.
inline constexpr std::size_t DEVICE_RING_SAMPLES = 16384;
// The render keeps at most this many samples queued in the input ring.
inline constexpr std::size_t INPUT_BACKLOG_SAMPLES = 4096;

}  // namespace engine
