#pragma once
// The window icon.

#include "platform/image/image.h"

namespace app {

// Side of the window icon in pixels.
inline constexpr unsigned APP_ICON_SIZE = 256;

// The window icon rendered from ICON_SVG at 256 × 256. The picture is built in: a failure to render
// it is a programming error and stops the program with the renderer's message.
platform::Image app_icon();

}  // namespace app
