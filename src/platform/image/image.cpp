/*
 * Decodes pictures into RGBA Image values with stb_image and encodes them back, either straight
 * into a PNG file or into bytes chosen by extension. Both writers check that rgba holds at least
 * width × height × 4 bytes before calling stb. They report failures as French messages that name
 * the path.
 */
#include "platform/image/image.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include <stb_image.h>
#include <stb_image_write.h>

namespace platform {

std::optional<Image> decode_image(std::span<const std::uint8_t> bytes) {
    // stb takes the length as an int, so larger inputs are refused rather than cut short.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4), &stbi_image_free);
    if (!data || w <= 0 || h <= 0) return std::nullopt;
    Image img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    // A 3×2 picture copies 3 × 2 × 4 = 24 bytes.
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    img.rgba.assign(data.get(), data.get() + size);
    return img;
}

std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& path) {
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    if (image.empty() || image.rgba.size() < std::size_t{image.width} * image.height * 4 ||
        stbi_write_png(path.c_str(), width, height, 4, image.rgba.data(), width * 4) == 0) {
        return std::unexpected("image " + path.string() + " : écriture impossible");
    }
    return {};
}

std::expected<std::string, std::string> encode_image(const Image& image, const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Lower-cased, so "Cover.PNG" picks the PNG encoder.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    const bool whole = !image.empty() && image.rgba.size() >= std::size_t{image.width} * image.height * 4;
    std::string bytes;
    // stb's writer calls this with each chunk it produces; the context is the bytes string.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    int encoded = 0;
    if (extension == ".png") {
        if (whole) encoded = stbi_write_png_to_func(append, &bytes, width, height, 4, image.rgba.data(), width * 4);
    } else if (extension == ".jpg" || extension == ".jpeg") {
        // 92 is the JPEG quality passed to stb.
        if (whole) encoded = stbi_write_jpg_to_func(append, &bytes, width, height, 4, image.rgba.data(), 92);
    } else if (extension == ".bmp") {
        if (whole) encoded = stbi_write_bmp_to_func(append, &bytes, width, height, 4, image.rgba.data());
    } else if (extension == ".tga") {
        if (whole) encoded = stbi_write_tga_to_func(append, &bytes, width, height, 4, image.rgba.data());
    } else {
        return std::unexpected("image " + path.string() + " : format inconnu");
    }
    // encoded stays 0 when the image is not whole, so a known extension gives the write failure
    // rather than "format inconnu".
    if (encoded == 0) return std::unexpected("image " + path.string() + " : écriture impossible");
    return bytes;
}

}  // namespace platform
