/*
 * Renders the built-in SVG picture into a square icon image; if rendering fails, it prints the
 * renderer's error to stderr and aborts.
 */
#include "app/app_icon.h"

#include <cstdio>
#include <cstdlib>

#include "app/pictures.h"
#include "platform/image/svg_image.h"

namespace app {

platform::Image app_icon() {
    auto image = platform::svg_image(ICON_SVG, APP_ICON_SIZE);
    if (!image) {
        std::fprintf(stderr, "%s\n", image.error().c_str());
        std::abort();
    }
    return std::move(*image);
}

}  // namespace app
