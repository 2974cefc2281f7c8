// A device layer made of fake devices, for testing routing rules and stream
// callbacks without sound hardware. Streams do not run by themselves: a test
// drives their data callbacks with `FakeStream::output_block` / `input_block`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace fake {

// Declared ahead of StreamLog, which points back to its stream.
struct FakeStream;

// What a device keeps of each stream it built. It is shared by the stream and the device's
// `streams`, so a test can still read the config and start after the handle is gone.
struct StreamLog {
    platform::StreamConfig config;
    platform::Direction direction = platform::Direction::Output;
    FakeStream* stream = nullptr;  // null once the stream was dropped
    // Set only by a start() that succeeds, and never cleared.
    bool started = false;
};

// Built only through FakeDevice::make, which gives it its `log`; the destructor writes through
// `log`, so a stream must have one.
struct FakeStream final : platform::AudioStream {
    platform::OutputCallback output;
    platform::InputCallback input;
    platform::ErrorCallback error;
    std::shared_ptr<StreamLog> log;
    // Copied from the device when built; while set, start() fails with it and `started` stays
    // false.
    std::optional<std::string> start_error;

    // Lets last_stream() answer null once the handle is dropped.
    ~FakeStream() override { log->stream = nullptr; }

    std::expected<void, std::string> start() override {
        if (start_error) return std::unexpected(*start_error);
        log->started = true;
        return {};
    }
    // Never reports an underflow or overflow.
    std::uint64_t underflows() const override { return 0; }
    std::uint64_t overflows() const override { return 0; }

    // Runs the output callback for `samples` samples; returns the raw device block.
    std::vector<std::byte> output_block(std::size_t samples) {
        // Sized as `samples` times format_bytes of the configured format and prefilled with 0x5a,
        // so bytes the callback leaves unwritten show that pattern instead of zeros.
        std::vector<std::byte> block(samples * platform::format_bytes(log->config.format), std::byte{0x5a});
        output(block.data(), samples);
        return block;
    }
    template <typename T>
    std::vector<T> output_as(std::size_t samples) {
        auto raw = output_block(samples);
        std::vector<T> out(samples);
        // Copies raw.size() bytes into `samples` elements of T: T must be at least as wide as one
        // sample of the configured format.
        std::memcpy(out.data(), raw.data(), raw.size());
        return out;
    }
    template <typename T>
    void input_block(const std::vector<T>& samples) {
        // Passes a count of samples, not of bytes; nothing checks T against the format.
        input(samples.data(), samples.size());
    }
};

struct FakeDevice final : platform::AudioDevice {
    platform::DeviceId device_id;
    std::optional<std::string> display_name;  // none: the name cannot be read
    // What default_output_rate() returns; an error here makes that call fail.
    std::expected<std::uint32_t, std::string> rate = 44100;
    // Set to an error, configs() fails and supports() answers true for that direction.
    std::expected<std::vector<platform::ConfigRange>, std::string> outputs = std::vector<platform::ConfigRange>{};
    std::expected<std::vector<platform::ConfigRange>, std::string> inputs = std::vector<platform::ConfigRange>{};
    // While set, every build fails with it and no stream is logged.
    std::optional<std::string> build_error;
    std::optional<std::string> start_error;
    // Mutable because the build methods are const yet log each stream.
    mutable std::vector<std::shared_ptr<StreamLog>> streams;

    // The id pairs "Fake" with `name`, which is what FakeHost looks the default devices up by.
    FakeDevice(std::string name, std::vector<platform::ConfigRange> out, std::vector<platform::ConfigRange> in = {})
        : device_id{"Fake", name}, display_name(name), outputs(std::move(out)), inputs(std::move(in)) {}

    platform::DeviceId id() const override { return device_id; }
    std::expected<std::string, std::string> name() const override {
        if (!display_name) return std::unexpected("pas de description");
        return *display_name;
    }
    bool supports(platform::Direction d) const override {
        const auto& list = d == platform::Direction::Output ? outputs : inputs;
        // True when the list cannot be read or is not empty.
        return !list || !list->empty();
    }
    std::expected<std::uint32_t, std::string> default_output_rate() const override { return rate; }
    std::expected<std::vector<platform::ConfigRange>, std::string> configs(platform::Direction d) const override {
        return d == platform::Direction::Output ? outputs : inputs;
    }
    std::expected<platform::StreamHandle, std::string> build_output(const platform::StreamConfig& config,
                                                                    platform::OutputCallback data,
                                                                    platform::ErrorCallback error) const override {
        auto stream = make(config, platform::Direction::Output);
        // make returns null only when build_error is set, so the dereference has a value.
        if (!stream) return std::unexpected(*build_error);
        stream->output = std::move(data);
        stream->error = std::move(error);
        return platform::StreamHandle(std::move(stream));
    }
    std::expected<platform::StreamHandle, std::string> build_input(const platform::StreamConfig& config,
                                                                   platform::InputCallback data,
                                                                   platform::ErrorCallback error) const override {
        auto stream = make(config, platform::Direction::Input);
        if (!stream) return std::unexpected(*build_error);
        stream->input = std::move(data);
        stream->error = std::move(error);
        return platform::StreamHandle(std::move(stream));
    }

    // The stream last built on this device (null when none or dropped).
    FakeStream* last_stream() const { return streams.empty() ? nullptr : streams.back()->stream; }

private:
    // The log is pushed before returning, so the device keeps a record even after the handle is
    // dropped.
    std::unique_ptr<FakeStream> make(const platform::StreamConfig& config, platform::Direction d) const {
        if (build_error) return nullptr;
        auto stream = std::make_unique<FakeStream>();
        // The log points to the object the unique_ptr owns, whose address does not change when the
        // pointer moves into the handle.
        stream->log = std::make_shared<StreamLog>(StreamLog{config, d, stream.get(), false});
        stream->start_error = start_error;
        streams.push_back(stream->log);
        return stream;
    }
};

// Devices are listed in the order add() put them in.
struct FakeHost final : platform::AudioHost {
    std::vector<std::shared_ptr<FakeDevice>> list;
    std::optional<std::string> list_error;
    std::optional<std::string> default_output_name;
    std::optional<std::string> default_input_name;

    // Returns the same device so a test can keep adjusting it after adding it.
    std::shared_ptr<FakeDevice> add(std::shared_ptr<FakeDevice> device) {
        list.push_back(device);
        return device;
    }

    std::expected<std::vector<platform::DeviceHandle>, std::string> devices() override {
        // While set, listing fails with it.
        if (list_error) return std::unexpected(*list_error);
        return std::vector<platform::DeviceHandle>(list.begin(), list.end());
    }
    platform::DeviceHandle default_output() override { return by_name(default_output_name); }
    platform::DeviceHandle default_input() override { return by_name(default_input_name); }
    platform::DeviceHandle find(const platform::DeviceId& id) override {
        // The first device with that id; later duplicates are never found.
        for (const auto& d : list)
            if (d->device_id == id) return d;
        return nullptr;
    }

private:
    // Null when the name is unset or no device of host "Fake" has it.
    platform::DeviceHandle by_name(const std::optional<std::string>& name) {
        if (!name) return nullptr;
        return find(platform::DeviceId{"Fake", *name});
    }
};

// A range helper: `channels` at rates lo..hi in `format`.
inline platform::ConfigRange range(std::uint16_t channels, std::uint32_t lo, std::uint32_t hi,
                                   platform::SampleFormat format = platform::SampleFormat::F32) {
    // Fields in aggregate order: channels, lowest rate, highest rate, format.
    return {channels, lo, hi, format};
}

}  // namespace fake
