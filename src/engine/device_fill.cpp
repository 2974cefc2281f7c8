/*
 * Moves audio between the device callbacks and their rings: cue_fill drains L, R pairs from the
 * headphone ring into an output block, and input_feed pushes two chosen channels of an input block
 * into the input ring.
 */
#include "engine/device_fill.h"

#include <algorithm>

#include "engine/route.h"

namespace engine {

void cue_fill(std::span<float> buffer, std::size_t channels, std::size_t first, platform::RingConsumer& ring) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::size_t queued = ring.queued();
    // Keeps 4096 queued samples, dropping an even count so each pair still starts with L. Example:
    // 5000 queued drops 904.
    if (queued >= CUE_BACKLOG_SAMPLES) ring.discard((queued - CUE_BACKLOG_SAMPLES) & ~std::size_t{1});
    if (channels == 0) return;
    for (std::size_t frame = 0; frame + channels <= buffer.size(); frame += channels) {
        if (ring.queued() < 2) return;
        const float l = *ring.pop();
        const float r = *ring.pop();
        put_pair(&buffer[frame], channels, first, l, r);
    }
}

void input_feed(const void* block, std::size_t samples, platform::SampleFormat format, std::size_t channels,
                std::size_t left, std::size_t right, platform::RingProducer& ring) {
    if (channels == 0) return;
    for (std::size_t frame = 0; frame + channels <= samples; frame += channels) {
        // Room for both samples is checked before either push, so a pair is never split.
        if (ring.empty_slots() < 2) return;
        ring.push(read_sample(block, frame + left, format));
        ring.push(read_sample(block, frame + right, format));
    }
}

}  // namespace engine
