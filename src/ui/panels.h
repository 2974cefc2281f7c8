#pragma once
// The window's panels: the top bar, the status line, the library and information panels and the
// centre, each a toolkit window placed every frame.

#include <imgui.h>

#include "app/app.h"
#include "app/frame_steps.h"
#include "platform/window/context.h"

namespace app {

// Identifiers of the panels (toolkit windows).
inline constexpr const char* HEADER_PANEL = "header";
inline constexpr const char* STATUS_PANEL = "status";
inline constexpr const char* LIBRARY_PANEL = "library";
inline constexpr const char* INFO_PANEL = "info";
inline constexpr const char* CENTRE_PANEL = "centre";

// Widths of the side panels, points: the default and the range the user can drag them within.
inline constexpr float LIBRARY_WIDTH = 330;
inline constexpr float LIBRARY_MIN_WIDTH = 260;
inline constexpr float LIBRARY_MAX_WIDTH = 600;
inline constexpr float INFO_WIDTH = 280;
inline constexpr float INFO_MIN_WIDTH = 220;
inline constexpr float INFO_MAX_WIDTH = 480;

inline constexpr ImU32 CENTRE_FILL = IM_COL32(0x08, 0x06, 0x06, 0xFF);
inline constexpr ImU32 SIDE_FILL = IM_COL32(0x12, 0x0D, 0x0D, 0xFF);
inline constexpr ImU32 SIDE_BORDER = IM_COL32(0x3A, 0x1C, 0x1C, 0xFF);

// Lays out the top bar, the status line, the library and information panels and the centre, in
// that order, over the whole window. Main thread, inside a frame.
void draw_panels(App& app, platform::Context& context, const TopBarState& top_bar);

}  // namespace app
