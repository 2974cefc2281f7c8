// The one guarded way to decode a picture that comes from the user's files (an embedded cover):
// the format is told by its first bytes, limited to those covers use, decoded by FFmpeg's image
// decoders within a pixel and frame-memory budget and scaled by libswscale to a thumbnail. Quenzo
// runs it only inside its picture worker processes (picture_workers.h), whose own limits bound
// whatever else a decoder spends. Any thread but the audio thread; blocking for as long as the
// decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/image/image.h"

namespace platform {

// The formats a cover may be in, told by their first bytes whatever a tag claims.
enum class PictureFormat { Jpeg, Png, Gif, Bmp };

// The most pixels a cover may declare: 8000 x 8000, above a 600 dpi scan of a 12-inch sleeve
// (7200 x 7200).
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = std::uint64_t{8000} * 8000;

// The most memory a decoder may take for the decoded picture: 8000 x 8000 at four bytes a pixel. A
// 16-bit picture of that size (half a gigabyte) is refused before anything is decompressed.
inline constexpr std::size_t MAX_PICTURE_BYTES = std::size_t{8000} * 8000 * 4;

// Return: the format the bytes start with; absent for any other (PNM, HDR, PSD, TGA, text...).
std::optional<PictureFormat> picture_format(std::span<const std::uint8_t> bytes);

// Return: the width and height a JPEG declares in its frame headers (SOFn), found by walking its
// markers and scans to its end: the largest width and the largest height when it declares several
// frames (a small decoy before the real one); absent when the bytes end before any frame header,
// a scan comes before it, or they are no JPEG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::span<const std::uint8_t> bytes);

// The scale reduction (0 to 3: 1/1 to 1/8) at which a JPEG of that size still has its larger side
// at least `box` pixels.
int jpeg_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// Decodes a picture and scales it to fit a box × box square (fit_size: the larger side equals the
// box, smaller pictures enlarged), 8-bit RGBA with straight alpha. A large JPEG is decoded at a
// reduced scale near the box. One thread.
// Return: absent when the bytes are not a picture of the formats above, declare more than
// MAX_PICTURE_PIXELS, need more than MAX_PICTURE_BYTES, or do not decode.
std::optional<Image> decode_picture(std::span<const std::uint8_t> bytes, std::uint32_t box);

// The zero bytes that decode_padded_picture needs readable after the picture's own.
inline constexpr std::size_t PICTURE_PADDING = 64;

// decode_picture without a copy of the bytes, which the decoder reads where they are.
// Pre: PICTURE_PADDING zero bytes follow `bytes` in the caller's memory.
std::optional<Image> decode_padded_picture(std::span<const std::uint8_t> bytes, std::uint32_t box);

}  // namespace platform
