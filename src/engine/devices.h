// Listing and choosing audio devices and their configurations.
//
// Thread contract: not on the audio thread (the device layer may open devices to
// probe them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/audio_config.h"
#include "platform/audio/audio_device.h"

namespace engine {

// Output devices, then input devices, of the host (PortAudio when not given).
// A host that cannot list its devices gives two empty lists.
std::pair<std::vector<DeviceInfo>, std::vector<DeviceInfo>> list_devices(platform::AudioHost& host);
std::pair<std::vector<DeviceInfo>, std::vector<DeviceInfo>> list_devices();

// The device with that id text; none when the text does not parse or the device is gone.
platform::DeviceHandle find(platform::AudioHost& host, std::string_view id);
platform::DeviceHandle find(std::string_view id);

// Among the ranges holding `rate`: the most channels, then 32-bit float before any
// other format, the last of equals winning; that range at `rate`. None when no
// range holds the rate.
std::optional<platform::StreamConfig> pick(std::span<const platform::ConfigRange> ranges, std::uint32_t rate);

// The device's display name (possibly empty); "carte son" when it cannot be read.
std::string device_name(const platform::AudioDevice& device);

}  // namespace engine
