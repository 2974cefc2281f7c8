/*
 * Lists a host's devices per direction as DeviceInfo entries, finds a device again from its id
 * text, and chooses a stream configuration from a device's ranges. Listing reads the host's device
 * handles once and walks them once for outputs and once for inputs. The overloads without a host
 * use the PortAudio host.
 */
#include "engine/devices.h"

#include <algorithm>

#include "platform/audio/portaudio_host.h"

namespace engine {

namespace {

std::optional<DeviceInfo> describe(const platform::AudioDevice& device, platform::Direction direction) {
    auto ranges = device.configs(direction);
    // A device whose ranges cannot be read, or that reports none, is left out of the list rather
    // than shown with no channels.
    if (!ranges || ranges->empty()) return std::nullopt;
    DeviceInfo info;
    info.id = device.id().text();
    // With no readable name, the id text is shown instead.
    info.name = device.name().value_or(info.id);
    // The channel count shown is the largest over all ranges: ranges of 2 and 8 channels show 8.
    for (const platform::ConfigRange& r : *ranges) info.channels = std::max(info.channels, r.channels);
    return info;
}

std::vector<DeviceInfo> list_for(const std::vector<platform::DeviceHandle>& devices,
                                 platform::Direction direction) {
    std::vector<DeviceInfo> out;
    for (const platform::DeviceHandle& device : devices) {
        // Null handles and devices that cannot work in this direction are skipped.
        if (!device || !device->supports(direction)) continue;
        if (auto info = describe(*device, direction)) out.push_back(std::move(*info));
    }
    return out;
}

}  // namespace

std::pair<std::vector<DeviceInfo>, std::vector<DeviceInfo>> list_devices(platform::AudioHost& host) {
    auto devices = host.devices();
    // Returning {} gives the two empty lists.
    if (!devices) return {};
    return {list_for(*devices, platform::Direction::Output), list_for(*devices, platform::Direction::Input)};
}

std::pair<std::vector<DeviceInfo>, std::vector<DeviceInfo>> list_devices() {
    return list_devices(platform::portaudio_host());
}

platform::DeviceHandle find(platform::AudioHost& host, std::string_view id) {
    auto parsed = platform::DeviceId::parse(id);
    if (!parsed) return nullptr;
    return host.find(*parsed);
}

platform::DeviceHandle find(std::string_view id) { return find(platform::portaudio_host(), id); }

std::optional<platform::StreamConfig> pick(std::span<const platform::ConfigRange> ranges, std::uint32_t rate) {
    const platform::ConfigRange* best = nullptr;
    auto is_float = [](const platform::ConfigRange& r) { return r.format == platform::SampleFormat::F32; };
    // Example at 48000 Hz: ranges (2 ch F32), (8 ch I16), (8 ch F32) all holding the rate give I16
    // by more channels, then the 8-channel F32 range by the float rule. At 96000 Hz, if only the
    // I16 range reaches that rate, it wins.
    for (const platform::ConfigRange& r : ranges) {
        // Zero-channel ranges are ignored, and both rate bounds are inclusive.
        if (r.channels == 0 || rate < r.min_rate || rate > r.max_rate) continue;
        // Equal channels: a float range replaces anything, another format only a non-float one.
        if (!best || r.channels > best->channels ||
            (r.channels == best->channels && (is_float(r) || !is_float(*best))))
            best = &r;
    }
    if (!best) return std::nullopt;
    // The configuration carries the requested rate, not a bound of the range.
    return platform::StreamConfig{best->channels, rate, best->format};
}

// An empty name is returned as it is; the fallback applies only when no name can be read.
std::string device_name(const platform::AudioDevice& device) { return device.name().value_or("carte son"); }

}  // namespace engine
