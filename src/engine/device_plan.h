// What a configuration asks of the devices, decided and opened before the mixer
// is touched: the master device, its rate, configuration and channel pair, the
// headphones and the input with their streams (built, not started), the status
// texts and the warnings. A reconfiguration makes one after stopping the old
// streams, then installs its routing under the mixer lock and builds the master
// stream from it.
//
// Thread contract: not on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/audio_config.h"
#include "platform/audio/audio_device.h"
#include "platform/channels/spsc_ring.h"

namespace engine {

// Headphones on another pair of the master device, from its first channel.
struct SameDeviceCue {
    std::size_t first = 0;
};
// Headphones on a second device: the render fills `ring`, `stream` plays it.
struct OtherDeviceCue {
    platform::RingProducer ring;
    platform::StreamHandle stream;
};
// No headphones, or one of the two above.
using CuePlan = std::variant<std::monostate, SameDeviceCue, OtherDeviceCue>;

// The external input: `stream` fills `ring`, the render empties it.
struct InputPlan {
    platform::RingConsumer ring;
    platform::StreamHandle stream;
};

struct DevicePlan {
    platform::DeviceHandle master;
    std::uint32_t rate = 0;
    platform::StreamConfig output;  // the master configuration picked at `rate`
    std::size_t pair = 0;           // the master pair really used
    CuePlan cue;
    std::optional<InputPlan> input;
    std::string cue_text;    // " · casque ..." or empty
    std::string input_text;  // " · entrée ..." or empty
    std::vector<std::string> warnings;

    // First master channel on the device (2 × pair).
    std::size_t out_channel() const { return 2 * pair; }
};

// The plan for `config` on `host`. Errors: no master device, an unreadable master
// device, no master configuration at its default rate. Headphone and input
// failures only add warnings.
std::expected<DevicePlan, std::string> plan_devices(platform::AudioHost& host, const AudioConfig& config);

}  // namespace engine
