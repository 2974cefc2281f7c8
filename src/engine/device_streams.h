// Opening the headphone stream (second device) and the input stream.
//
// Thread contract: not on the audio thread. The streams' data callbacks run on
// the device layer's real-time thread and touch nothing but their ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "platform/audio_device.h"
#include "platform/spsc_ring.h"

namespace engine {

// Headphone stream on `device` at `rate`, fed from the headphone ring. Return: the
// stream (not started) and its first headphone channel f, or an error text.
std::expected<std::pair<platform::StreamHandle, std::size_t>, std::string> open_cue(
    const platform::AudioDevice& device, std::uint32_t rate, std::size_t cue_pair, platform::RingConsumer consumer);

// Input stream on `device` at `rate`, filling the input ring. Return: the stream
// (not started), or an error text.
std::expected<platform::StreamHandle, std::string> open_input(const platform::AudioDevice& device, std::uint32_t rate,
                                                              std::size_t channel, bool stereo,
                                                              platform::RingProducer producer);

}  // namespace engine
