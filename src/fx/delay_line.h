// A stereo delay memory with a write index and a fractional (linear) read.
// Sized once at construction (not on the audio thread); read, write and
// clear are for the audio thread and never allocate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fx {

struct Frame {
    float l = 0;
    float r = 0;
};

struct DelayLine {
    std::vector<Frame> frames;  // never resized after construction
    std::uint32_t write = 0;    // index of the next write

    DelayLine() = default;
    // Pre: length >= 4.
    explicit DelayLine(std::uint32_t length) : frames(length) {}

    std::uint32_t size() const { return static_cast<std::uint32_t>(frames.size()); }

    // The line `delay` frames behind the write index, linearly interpolated;
    // delay is clamped to 1 .. size − 2 (NaN reads at 1). Call before write().
    Frame read(float delay) const {
        const std::uint32_t n = size();
        const float top = static_cast<float>(n - 2);
        float d = delay >= 1.0f ? delay : 1.0f;
        d = d <= top ? d : top;
        const auto i = static_cast<std::uint32_t>(d);
        const float f = d - static_cast<float>(i);
        const std::uint32_t a = (write + n - i) % n;
        const std::uint32_t b = (write + n - i - 1) % n;
        const Frame va = frames[a];
        const Frame vb = frames[b];
        return {va.l + f * (vb.l - va.l), va.r + f * (vb.r - va.r)};
    }

    // Stores v at the write index and advances it, wrapping at the end.
    void push(Frame v) {
        frames[write] = v;
        if (++write == size()) write = 0;
    }

    // Every frame back to 0; the write index stays.
    void clear() { std::fill(frames.begin(), frames.end(), Frame{}); }

    // `count` frames back to 0 from index `from` on, wrapping at the end.
    // Pre: count <= size().
    void clear(std::uint32_t from, std::uint32_t count) {
        const std::uint32_t first = std::min(count, size() - from);
        std::fill_n(frames.begin() + from, first, Frame{});
        std::fill_n(frames.begin(), count - first, Frame{});
    }
};

}  // namespace fx
