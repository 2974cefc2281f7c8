#pragma once
// Renders an SVG document into an RGBA image with librsvg.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/image/image.h"

namespace platform {

// Renders `svg` scaled so that its larger side is `size` pixels; the other side is rounded up.
// The ground stays transparent. Error: "SVG intégré" when the document does not parse or render,
// "taille" when it has no usable size or the canvas cannot be made. Any thread.
std::expected<Image, std::string> svg_image(std::string_view svg, std::uint32_t size);

}  // namespace platform
