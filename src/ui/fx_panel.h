#pragma once
// Sizes and texts of the effects panel: three columns, DELAY, ECHO and FLANGER, each with its on
// switch, its DOSE knob and a knob of its own.

#include <string>

namespace app {

inline constexpr float FX_COLUMN_GAP = 4;
inline constexpr float FX_COLUMN_HEIGHT = 92;
inline constexpr float FX_PANEL_SPACE = 6;  // above the separator

// "1/8", "1/4", "1/2" or "3/4" for exactly those counts, else the count in its shortest decimal
// form ("1", "2", "16").
std::string beat_text(float beats);

}  // namespace app
