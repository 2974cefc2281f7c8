// The audio device layer: hosts, devices, their configuration ranges and streams.
//
// The engine only sees these interfaces; `portaudio_host.h` implements them over
// PortAudio (ALSA and JACK host APIs) and tests implement them with fake devices.
//
// Thread contract: every operation of `AudioHost`, `AudioDevice` and `AudioStream`
// runs on the main thread (never on the audio thread). Data callbacks run on the
// layer's real-time thread; error callbacks run on another thread of the layer
// (possibly while a data callback runs) and may lock and allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SampleFormat { I8, U8, I16, U16, I24, I32, F32, F64 };

// Short name of a sample format, as shown in error texts ("i16", "f32", ...).
std::string_view format_name(SampleFormat format);
// Bytes of one sample of `format`.
std::size_t format_bytes(SampleFormat format);

enum class Direction { Output, Input };

// One supported configuration range of a device for one direction.
struct ConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const ConfigRange&) const = default;
};

// A range turned into one configuration at one rate.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const StreamConfig&) const = default;
};

// Identifier of a device: its host API and its name. A device's position in the
// host's list changes between runs; this pair does not.
struct DeviceId {
    std::string host;
    std::string name;

    // Text form "host:name", stored in the settings. `parse(text())` gives the id back.
    std::string text() const;
    // None for a text without a host part or without a name.
    static std::optional<DeviceId> parse(std::string_view text);
    bool operator==(const DeviceId&) const = default;
};

// Output data callback: fill `block` with `samples` interleaved samples in the
// stream's sample format. Audio thread: must not lock, wait or allocate.
using OutputCallback = std::function<void(void* block, std::size_t samples)>;
// Input data callback: `block` holds `samples` interleaved samples in the stream's
// sample format. Audio thread: must not lock, wait or allocate.
using InputCallback = std::function<void(const void* block, std::size_t samples)>;
// Error of a running stream, with the layer's text. Not on the audio thread.
using ErrorCallback = std::function<void(std::string_view text)>;

// A built stream. Dropping it stops it and releases its callbacks.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual std::expected<void, std::string> start() = 0;
    // Blocks the device reported late (output) or lost (input) since the stream was built.
    virtual std::uint64_t underflows() const = 0;
    virtual std::uint64_t overflows() const = 0;
};

using StreamHandle = std::unique_ptr<AudioStream>;

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual DeviceId id() const = 0;
    // Display name; an error when the device cannot describe itself (e.g. it is gone).
    virtual std::expected<std::string, std::string> name() const = 0;
    virtual bool supports(Direction direction) const = 0;
    // Rate of the device's default output configuration.
    virtual std::expected<std::uint32_t, std::string> default_output_rate() const = 0;
    // Supported configuration ranges for one direction (possibly empty).
    virtual std::expected<std::vector<ConfigRange>, std::string> configs(Direction direction) const = 0;
    // Builds a stream with the layer's default buffer size; the stream is not started.
    virtual std::expected<StreamHandle, std::string> build_output(
        const StreamConfig& config, OutputCallback data, ErrorCallback error) const = 0;
    virtual std::expected<StreamHandle, std::string> build_input(
        const StreamConfig& config, InputCallback data, ErrorCallback error) const = 0;
};

using DeviceHandle = std::shared_ptr<const AudioDevice>;

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Every device of the host, freshly listed when the layer can do so.
    virtual std::expected<std::vector<DeviceHandle>, std::string> devices() = 0;
    // None when there is no default device for that direction.
    virtual DeviceHandle default_output() = 0;
    virtual DeviceHandle default_input() = 0;
    // None when no device has that id (any more).
    virtual DeviceHandle find(const DeviceId& id) = 0;
};

}  // namespace platform
