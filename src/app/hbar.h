#pragma once
// The horizontal level bar of the mixer.

#include <imgui.h>

#include "theme/response.h"

namespace app {

inline constexpr float HBAR_HEIGHT = 8;
// The bar leaves this much of the available width free.
inline constexpr float HBAR_MARGIN = 16;

// Fill colour for a level of `db` dB: white above −1 dB, HOT above −6 dB, else ACCENT.
ImU32 hbar_colour(float db);

// Draws the bar for a linear peak `level`: (available width − 16) × 8 (hover only), filled from the
// left over the level's share of −40..0 dB. Main thread, inside a frame.
theme::Response hbar(float level);

// The same bar, `width` wide (a layout that centres the bar knows its available width before the
// cursor moves).
theme::Response hbar(float level, float width);

}  // namespace app
