/*
 * Settles the master device first: its default rate, a configuration at that rate and its channel
 * pair. Any failure in that step ends the plan with an error. The headphones and then the input
 * are planned next; a failure in either only adds a warning and leaves that part empty. A second
 * headphone device and the input each get a fresh SPSC ring. One end goes into the opened stream,
 * and the other end stays in the plan for the render.
 */
#include "engine/device_plan.h"

#include "engine/device_rules.h"
#include "engine/device_streams.h"
#include "engine/devices.h"

namespace engine {

namespace {

void plan_cue(platform::AudioHost& host, const AudioConfig& config, std::size_t pairs, DevicePlan& plan) {
    if (!config.cue) return;
    // An empty device name puts the headphones on another pair of the master device. This needs
    // plan.pair, so it must already be set.
    if (config.cue->empty()) {
        auto first = same_device_cue(config.cue_pair, pairs, plan.pair);
        if (!first) {
            plan.warnings.push_back(std::move(first.error()));
            return;
        }
        plan.cue = SameDeviceCue{*first};
        plan.cue_text = same_device_cue_text(*first);
        return;
    }
    auto device = find(host, *config.cue);
    if (!device) {
        plan.warnings.emplace_back(texts::CUE_GONE);
        return;
    }
    // The consumer end moves into the stream. The producer end is kept only if the stream opens.
    auto [producer, consumer] = platform::spsc_ring(DEVICE_RING_SAMPLES);
    auto opened = open_cue(*device, plan.rate, config.cue_pair, std::move(consumer));
    if (!opened) {
        plan.warnings.push_back(cue_warning(opened.error()));
        return;
    }
    // The text shows the first channel the opened stream really uses, not the configured pair.
    plan.cue_text = other_device_cue_text(device_name(*device), opened->second);
    plan.cue = OtherDeviceCue{std::move(producer), std::move(opened->first)};
}

void plan_input(platform::AudioHost& host, const AudioConfig& config, DevicePlan& plan) {
    if (!config.input) return;
    // An empty name selects the host's default input.
    platform::DeviceHandle device = config.input->empty() ? host.default_input() : find(host, *config.input);
    if (!device) {
        plan.warnings.emplace_back(texts::INPUT_GONE);
        return;
    }
    auto [producer, consumer] = platform::spsc_ring(DEVICE_RING_SAMPLES);
    auto stream = open_input(*device, plan.rate, config.input_channel, config.input_stereo, std::move(producer));
    if (!stream) {
        plan.warnings.push_back(input_warning(stream.error()));
        return;
    }
    plan.input_text = input_text(device_name(*device), config.input_channel, config.input_stereo);
    plan.input = InputPlan{std::move(consumer), std::move(*stream)};
}

}  // namespace

std::expected<DevicePlan, std::string> plan_devices(platform::AudioHost& host, const AudioConfig& config) {
    DevicePlan plan;
    if (!config.output) {
        plan.master = host.default_output();
        if (!plan.master) return std::unexpected(std::string(texts::NO_OUTPUT));
    } else {
        plan.master = find(host, *config.output);
        if (!plan.master) return std::unexpected(std::string(texts::OUTPUT_GONE));
    }

    // The master runs at its default output rate, and `pick` must find a configuration supporting
    // that rate.
    auto rate = plan.master->default_output_rate();
    if (!rate) return std::unexpected(rate.error());
    plan.rate = *rate;
    auto ranges = plan.master->configs(platform::Direction::Output);
    if (!ranges) return std::unexpected(ranges.error());
    auto picked = pick(*ranges, plan.rate);
    if (!picked) return std::unexpected(std::string(texts::NO_OUTPUT_CONFIG));
    plan.output = *picked;
    std::size_t pairs = pair_count(picked->channels);
    // A configured pair beyond the device falls back to pair 0.
    plan.pair = master_pair(config.output_pair, pairs);

    // Runs last because plan_cue reads plan.rate and plan.pair.
    plan_cue(host, config, pairs, plan);
    plan_input(host, config, plan);
    return plan;
}

}  // namespace engine
