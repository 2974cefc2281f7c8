#pragma once
// An image in memory: 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom.

#include <cstdint>
#include <vector>

namespace platform {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes: red, green, blue, alpha

    [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
};

}  // namespace platform
