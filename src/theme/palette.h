#pragma once
// The interface's ten opaque colours (sRGB), as the toolkit's packed colours.

#include <imgui.h>

namespace theme {

inline constexpr ImU32 BG = IM_COL32(0x12, 0x0D, 0x0D, 0xFF);       // panel fill, non-interactive widgets
inline constexpr ImU32 PANEL = IM_COL32(0x1B, 0x13, 0x13, 0xFF);    // window fill, idle widgets, knob disc
inline constexpr ImU32 EXTREME = IM_COL32(0x08, 0x06, 0x06, 0xFF);  // text fields, top bar, meter backgrounds
inline constexpr ImU32 BORDER = IM_COL32(0x3A, 0x1C, 0x1C, 0xFF);   // separators, idle outlines, knob track
inline constexpr ImU32 TEXT = IM_COL32(0xF2, 0xE9, 0xE7, 0xFF);     // main text, idle foreground
inline constexpr ImU32 WEAK = IM_COL32(0xA6, 0x8F, 0x8C, 0xFF);     // secondary text, hovered outlines
inline constexpr ImU32 ACCENT = IM_COL32(0xE3, 0x1E, 0x24, 0xFF);   // pressed outlines, lit toggles, value arcs
inline constexpr ImU32 HOT = IM_COL32(0xFF, 0x45, 0x48, 0xFF);      // section titles, links, selected outlines
inline constexpr ImU32 DARK = IM_COL32(0x5C, 0x0C, 0x10, 0xFF);     // pressed fills, selection background
inline constexpr ImU32 DARKER = IM_COL32(0x2C, 0x08, 0x0A, 0xFF);   // hovered fills, unlit meter segments

inline constexpr ImU32 WHITE = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);

// `colour` with its alpha replaced by `alpha` (straight alpha, 0..255).
constexpr ImU32 with_alpha(ImU32 colour, unsigned alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha & 0xFF) << IM_COL32_A_SHIFT);
}

}  // namespace theme
