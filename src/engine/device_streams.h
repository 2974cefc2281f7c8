// Opening the headphone stream (second device) and the input stream.
//
// Thread contract: not on the audio thread. The streams' data callbacks run on
// the device layer's real-time thread and touch nothing but their ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "platform/audio/audio_device.h"
#include "platform/channels/spsc_ring.h"

namespace engine {

// Fill step of an output stream: one block of float samples, frames of `channels`.
// Audio thread: must not lock, wait or allocate.
using OutputFill = std::function<void(std::span<float> buffer, std::size_t channels)>;

// Output stream on `device` in `config` whose callback runs `fill` on its own float
// buffer (room for 16384 samples, grown only for a longer block) and converts it to
// the device's format; running-stream errors print "son : {}". Errors: a format
// other than i16, i32, u16, f32, f64; the layer's text when the build fails.
std::expected<platform::StreamHandle, std::string> build_output_stream(const platform::AudioDevice& device,
                                                                       const platform::StreamConfig& config,
                                                                       OutputFill fill);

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
