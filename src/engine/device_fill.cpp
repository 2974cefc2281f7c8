#include "engine/device_fill.h"

#include <algorithm>

namespace engine {

void cue_fill(std::span<float> buffer, std::size_t channels, std::size_t first, platform::RingConsumer& ring) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::size_t queued = ring.queued();
    if (queued >= CUE_BACKLOG_SAMPLES) ring.discard((queued - CUE_BACKLOG_SAMPLES) & ~std::size_t{1});
    if (channels == 0) return;
    if (channels == 1) {
        for (float& slot : buffer) {
            if (ring.queued() < 2) return;
            float l = *ring.pop();
            float r = *ring.pop();
            slot = (l + r) * 0.5f;
        }
        return;
    }
    for (std::size_t frame = 0; frame + channels <= buffer.size(); frame += channels) {
        if (ring.queued() < 2) return;
        float l = *ring.pop();
        float r = *ring.pop();
        if (first + 1 < channels) {
            buffer[frame + first] = l;
            buffer[frame + first + 1] = r;
        }
    }
}

void input_feed(const void* block, std::size_t samples, platform::SampleFormat format, std::size_t channels,
                std::size_t left, std::size_t right, platform::RingProducer& ring) {
    if (channels == 0) return;
    for (std::size_t frame = 0; frame + channels <= samples; frame += channels) {
        if (ring.empty_slots() < 2) return;
        ring.push(read_sample(block, frame + left, format));
        ring.push(read_sample(block, frame + right, format));
    }
}

}  // namespace engine
