// Inflating a zlib stream within a bound of output: what an ID3 tag's compressed picture holds, read
// without trusting the length it declares. Any thread but the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// What a stream inflated to: `size` bytes, then as many zero bytes as asked for.
struct Inflated {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Return: the first `most` bytes (at most) that the zlib stream `deflated` inflates to, or all of
// them when fewer; a stream that is damaged or cut short gives what it inflated before. Room for
// `most` bytes is taken at once but only what the stream fills is touched, so that a short stream
// costs little memory whatever `most`. `padding` zero bytes follow, for decoders that read ahead.
// Throws std::bad_alloc when the room cannot be had.
Inflated inflate_at_most(std::span<const std::uint8_t> deflated, std::size_t most, std::size_t padding = 0);

}  // namespace platform
