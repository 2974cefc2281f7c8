#pragma once
// The top bar: the header with the logo, the deck indicators and the tempo, then the tool area.

#include "app/app.h"
#include "app/frame_steps.h"
#include "platform/window/context.h"

namespace app {

// Horizontal spacing of the tools in the bar's area, laid out from its right end.
inline constexpr float TOP_BAR_TOOL_SPACING = 6;

// Draws the bar with the playing flags and tempo of `state` and the tools in the area it leaves.
// Main thread, inside the top panel.
void top_bar(App& app, platform::Context& context, const TopBarState& state);

}  // namespace app
