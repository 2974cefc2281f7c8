// The fit-to-box size of thumbnails, apart from the image codecs so that the picture worker
// links it alone.
#include <algorithm>
#include <cmath>

#include "platform/image/image.h"

namespace platform {

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
    const auto side = [ratio](std::uint32_t s) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(s * ratio)));
    };
    return {side(width), side(height)};
}

}  // namespace platform
