// An image in memory (8-bit RGBA, straight alpha, rows top to bottom), the fit-to-box size of
// thumbnails, and the program's own pictures decoded and written over stb. Any thread except the
// audio thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

namespace platform {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes: red, green, blue, alpha

    [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
};

// Decodes a picture of the program's own (a PNG it wrote, a screenshot) whose format is guessed
// from its bytes. Pictures from the user's files go through decode_picture (picture_decoder.h).
// Return: absent when the bytes are not a picture this decoder reads.
std::optional<Image> decode_image(std::span<const std::uint8_t> bytes);

// The size of a picture scaled to fit a box × box square keeping its aspect ratio:
// ratio = min(box / width, box / height), each side rounded, at least 1 pixel.
// Smaller pictures are enlarged, so the larger side ends equal to the box.
// Pre: width, height, box > 0.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// Writes `image` as a PNG file at `path`, replacing it. Pre: the image is not empty.
// Return: nothing, or "image {path} : écriture impossible".
std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& path);

// The bytes of an image file holding `image` in the format the extension of `path` names, in any
// case: PNG (png), JPEG (jpg, jpeg; alpha dropped), BMP (bmp) or TGA (tga). Nothing is written:
// the caller puts the bytes in a file (config::replace_file).
// Return: the bytes, "image {path} : format inconnu" for another extension, or "image {path} :
// écriture impossible" for an empty image or an encoder failure.
std::expected<std::string, std::string> encode_image(const Image& image, const std::filesystem::path& path);

}  // namespace platform
