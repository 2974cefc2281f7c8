// Picture decoding and fit-to-box thumbnails over stb. Any thread except the audio
// thread (allocates).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace platform {

// An 8-bit RGBA picture with straight (unmultiplied) alpha, rows top to bottom,
// as the GUI uploads it into a texture.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Decodes a picture whose format is guessed from its bytes (PNG, JPEG, BMP, GIF, …).
// Return: absent when the bytes are not a picture this decoder reads.
std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

// The size of a picture scaled to fit a box × box square keeping its aspect ratio:
// ratio = min(box / width, box / height), each side rounded, at least 1 pixel.
// Smaller pictures are enlarged, so the larger side ends equal to the box.
// Pre: width, height, box > 0.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// Scales a picture to fit a box × box square (see fit_size) with a fast filter.
// Return: absent when the picture is empty or the scaler fails.
std::optional<RgbaImage> fit_to_box(const RgbaImage& image, std::uint32_t box);

}  // namespace platform
