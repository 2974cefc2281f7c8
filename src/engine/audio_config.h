// Which devices and channels the engine plays on, and what the sound window lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct AudioConfig {
    // Master output: none = the system default output, else a `DeviceInfo::id`.
    std::optional<std::string> output;
    // Master channel pair p: device channels 2p and 2p + 1 (0-based).
    std::size_t output_pair = 0;
    // Headphones: none = off, empty = a pair of the master device, else a `DeviceInfo::id`.
    std::optional<std::string> cue;
    std::size_t cue_pair = 0;
    // External input: none = off, empty = the system default input, else a `DeviceInfo::id`.
    std::optional<std::string> input;
    // First input channel, 0-based.
    std::size_t input_channel = 0;
    // Take input_channel and the next one as L and R; false = one channel feeds both.
    bool input_stereo = false;

    AudioConfig clone() const { return *this; }
    bool operator==(const AudioConfig&) const = default;
};

// One listed device, for one direction.
struct DeviceInfo {
    std::string id;                 // the device id's text form, what `AudioConfig` stores
    std::string name;               // display name (the id text when the device has none)
    std::uint16_t channels = 0;     // largest channel count of its configurations
    bool operator==(const DeviceInfo&) const = default;
};

}  // namespace engine
