#pragma once
// The top bar.

#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

namespace theme {

// Height of the bar and of the strip of coloured segments drawn below it (points).
inline constexpr float HEADER_HEIGHT = 58;
inline constexpr float HEADER_STRIP_HEIGHT = 6;

// Draws the top bar across the available width (product name, the deck A and B indicators, the tempo
// when present, `logo` at the right end), then the strip of segments below it; the caller keeps the
// vertical item spacing at 0 so that the strip touches the bar. Returns the area of the bar left to
// the caller's controls: 540 × 30, ending 14 points left of the logo, placed from the bar's right edge.
// Main thread, inside a frame.
ImRect header(bool a_playing, bool b_playing, std::optional<double> tempo, ImTextureID logo);

}  // namespace theme
