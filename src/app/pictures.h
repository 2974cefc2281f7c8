#pragma once
// The program's built-in pictures, as SVG documents.

#include <string_view>

namespace app {

// The window icon: 64 × 64, a near-black rounded square with a red border holding the robot in red
// outline with off-white eyes.
extern const std::string_view ICON_SVG;

// The logo: the robot alone in off-white on a transparent ground, 50.1 × 51.
extern const std::string_view LOGO_SVG;

}  // namespace app
