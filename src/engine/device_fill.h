// What the headphone and input stream callbacks do with their rings, and the
// common output step (own float buffer, fill, convert to the device's format).
//
// Thread contract: audio thread, lock-free; `OutputBlock::run` allocates only when
// a block is longer than any before.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/sample_convert.h"
#include "platform/audio/audio_device.h"
#include "platform/channels/spsc_ring.h"

namespace engine {

// Samples the headphone ring may hold at the start of a block; the excess is dropped.
inline constexpr std::size_t CUE_BACKLOG_SAMPLES = 4096;

// Fills `buffer` (frames of `channels` samples) from the headphone ring of L, R
// pairs: silence first; drops the backlog beyond 4096 queued samples (an even
// count); 1 channel gets (L + R) / 2, more channels get L at `first` and R at
// first + 1 when that pair fits. Stops at the first frame with no pair queued.
void cue_fill(std::span<float> buffer, std::size_t channels, std::size_t first, platform::RingConsumer& ring);

// Pushes, frame by frame, the samples at `left` and `right` of a device block of
// `samples` samples in `format` (frames of `channels`) into the input ring. Stops
// at the first frame for which the ring has fewer than 2 empty slots.
// Pre: is_input_format(format), left and right < channels.
void input_feed(const void* block, std::size_t samples, platform::SampleFormat format, std::size_t channels,
                std::size_t left, std::size_t right, platform::RingProducer& ring);

// Room the output buffers start with, in samples.
inline constexpr std::size_t OUTPUT_BUFFER_SAMPLES = 16384;

// The float buffer of one output stream.
struct OutputBlock {
    std::vector<float> buffer;

    OutputBlock() { buffer.reserve(OUTPUT_BUFFER_SAMPLES); }

    // One device block of `samples` samples: resize the buffer (new samples 0),
    // `fill(std::span<float>)`, then convert into `block`.
    // Pre: is_output_format(format).
    template <typename Fill>
    void run(void* block, std::size_t samples, platform::SampleFormat format, Fill&& fill) {
        buffer.resize(samples);
        fill(std::span<float>(buffer));
        write_samples(buffer, block, format);
    }
};

}  // namespace engine
