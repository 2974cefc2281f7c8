#include "engine/device_streams.h"

#include <memory>

#include "engine/device_fill.h"
#include "engine/device_rules.h"
#include "engine/devices.h"
#include "engine/sample_convert.h"

namespace engine {

namespace {

struct CueState {
    OutputBlock block;
    platform::RingConsumer ring;
    std::size_t channels = 0;
    std::size_t first = 0;
    platform::SampleFormat format = platform::SampleFormat::F32;
};

struct InputState {
    platform::RingProducer ring;
    std::size_t channels = 0;
    InputChannels lr;
    platform::SampleFormat format = platform::SampleFormat::F32;
};

}  // namespace

std::expected<std::pair<platform::StreamHandle, std::size_t>, std::string> open_cue(
    const platform::AudioDevice& device, std::uint32_t rate, std::size_t cue_pair, platform::RingConsumer consumer) {
    auto ranges = device.configs(platform::Direction::Output);
    if (!ranges) return std::unexpected(ranges.error());
    auto config = pick(*ranges, rate);
    if (!config) return std::unexpected(output_rate_unusable(rate));
    if (!is_output_format(config->format)) return std::unexpected(output_format_unhandled(config->format));

    auto state = std::make_shared<CueState>();
    state->ring = std::move(consumer);
    state->channels = config->channels;
    state->first = cue_first_channel(cue_pair, config->channels);
    state->format = config->format;
    std::size_t first = state->first;

    auto stream = device.build_output(
        *config,
        [state](void* block, std::size_t samples) {
            state->block.run(block, samples, state->format, [&](std::span<float> buffer) {
                cue_fill(buffer, state->channels, state->first, state->ring);
            });
        },
        [](std::string_view error) { report_output_error(error); });
    if (!stream) return std::unexpected(stream.error());
    return std::make_pair(std::move(*stream), first);
}

std::expected<platform::StreamHandle, std::string> open_input(const platform::AudioDevice& device, std::uint32_t rate,
                                                              std::size_t channel, bool stereo,
                                                              platform::RingProducer producer) {
    auto ranges = device.configs(platform::Direction::Input);
    if (!ranges) return std::unexpected(ranges.error());
    auto config = pick(*ranges, rate);
    if (!config) return std::unexpected(input_rate_unusable(rate));
    if (!is_input_format(config->format)) return std::unexpected(input_format_unhandled(config->format));

    auto state = std::make_shared<InputState>();
    state->ring = std::move(producer);
    state->channels = config->channels;
    state->lr = input_channels(channel, stereo, config->channels);
    state->format = config->format;

    auto stream = device.build_input(
        *config,
        [state](const void* block, std::size_t samples) {
            input_feed(block, samples, state->format, state->channels, state->lr.left, state->lr.right, state->ring);
        },
        [](std::string_view error) { report_input_error(error); });
    if (!stream) return std::unexpected(stream.error());
    return std::move(*stream);
}

}  // namespace engine
