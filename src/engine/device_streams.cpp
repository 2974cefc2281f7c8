/*
 * Builds the output, headphone and input streams on a device, each with its state in a shared_ptr
 * captured by the data callback, so the state lives as long as the callback does.
 * build_output_stream is the common output path: each block, OutputBlock runs the fill on float
 * samples and converts them to the device format. open_cue and open_input first pick a
 * configuration at the requested rate and reject rates no range holds. The headphone fill then
 * reads from a ring consumer, and the input callback writes into a ring producer. Every failure
 * comes back as error text.
 */
#include "engine/device_streams.h"

#include <memory>

#include "engine/device_fill.h"
#include "engine/device_rules.h"
#include "engine/devices.h"
#include "engine/sample_convert.h"

namespace engine {

namespace {

// Fixed when the stream is built; the callback reads only this state and touches nothing shared
// with the main thread.
struct OutputState {
    OutputBlock block;
    OutputFill fill;
    std::size_t channels = 0;
    platform::SampleFormat format = platform::SampleFormat::F32;
};

struct InputState {
    platform::RingProducer ring;
    std::size_t channels = 0;
    InputChannels lr;
    platform::SampleFormat format = platform::SampleFormat::F32;
};

}  // namespace

std::expected<platform::StreamHandle, std::string> build_output_stream(const platform::AudioDevice& device,
                                                                       const platform::StreamConfig& config,
                                                                       OutputFill fill) {
    // The format is checked before any state is made, so an unhandled format returns its text
    // without the device being asked to build anything.
    if (!is_output_format(config.format)) return std::unexpected(output_format_unhandled(config.format));
    auto state = std::make_shared<OutputState>();
    state->fill = std::move(fill);
    state->channels = config.channels;
    state->format = config.format;
    return device.build_output(
        config,
        [state](void* block, std::size_t samples) {
            // The inner lambda captures by reference, which is valid only because run calls it
            // within this callback.
            state->block.run(block, samples, state->format,
                             [&](std::span<float> buffer) { state->fill(buffer, state->channels); });
        },
        [](std::string_view error) { report_output_error(error); });
}

std::expected<std::pair<platform::StreamHandle, std::size_t>, std::string> open_cue(
    const platform::AudioDevice& device, std::uint32_t rate, std::size_t cue_pair, platform::RingConsumer consumer) {
    auto ranges = device.configs(platform::Direction::Output);
    if (!ranges) return std::unexpected(ranges.error());
    // A device with ranges but none holding `rate` gives the rate error rather than a text from
    // the device layer.
    auto config = pick(*ranges, rate);
    if (!config) return std::unexpected(output_rate_unusable(rate));
    // `first` is returned with the stream so the caller knows which channel the headphone pair
    // starts at.
    std::size_t first = cue_first_channel(cue_pair, config->channels);
    // Holding the moved ring end through a shared_ptr keeps the fill lambda copyable, as
    // std::function requires.
    auto ring = std::make_shared<platform::RingConsumer>(std::move(consumer));
    auto stream = build_output_stream(device, *config,
                                      [ring, first](std::span<float> buffer, std::size_t channels) {
                                          cue_fill(buffer, channels, first, *ring);
                                      });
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
    // The format is checked only after picking, because the input configuration is chosen here
    // rather than given by the caller.
    if (!is_input_format(config->format)) return std::unexpected(input_format_unhandled(config->format));

    auto state = std::make_shared<InputState>();
    state->ring = std::move(producer);
    state->channels = config->channels;
    // The left and right source channels are resolved once at open time against the device's
    // channel count, not on every block.
    state->lr = input_channels(channel, stereo, config->channels);
    state->format = config->format;

    auto stream = device.build_input(
        *config,
        [state](const void* block, std::size_t samples) {
            // Each block is converted and pushed into the ring using the format, channel count and
            // source channels fixed at open time.
            input_feed(block, samples, state->format, state->channels, state->lr.left, state->lr.right, state->ring);
        },
        [](std::string_view error) { report_input_error(error); });
    if (!stream) return std::unexpected(stream.error());
    return std::move(*stream);
}

}  // namespace engine
