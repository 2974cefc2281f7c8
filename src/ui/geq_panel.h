#pragma once
// Geometry and colours of the graphic-EQ panel: a title row with presets and the on switch, then a
// plot of the sixteen band gains over the deck's band analyser.

#include <cstddef>

#include <imgui.h>

namespace app {

inline constexpr std::size_t GEQ_BANDS = 16;
inline constexpr float GEQ_MAX_DB = 12;
inline constexpr float GEQ_PANEL_SPACE = 6;  // above the separator
inline constexpr float GEQ_BUTTON_GAP = 4;   // between the title row's buttons
inline constexpr float GEQ_PRESET_WIDTH = 48;
inline constexpr float GEQ_FLAT_WIDTH = 40;
inline constexpr float GEQ_ON_WIDTH = 36;
inline constexpr float GEQ_BUTTON_HEIGHT = 20;
inline constexpr float GEQ_BUTTON_TEXT = 10;

// The widget is GEQ_HEIGHT high: the plot takes its top GEQ_PLOT_HEIGHT, the band labels the rest.
inline constexpr float GEQ_HEIGHT = 118;
inline constexpr float GEQ_PLOT_HEIGHT = 104;
// +12 dB sits GEQ_SCALE_TOP below the plot's top, −12 dB GEQ_SCALE lower.
inline constexpr float GEQ_SCALE_TOP = 6;
inline constexpr float GEQ_SCALE = 92;
inline constexpr float GEQ_LABEL_Y = 112;  // middle of the band labels, from the top
inline constexpr float GEQ_LABEL_SIZE = 9;

// Analyser: segments per band, and how bars and peaks fall from one frame to the next.
inline constexpr int GEQ_SEGMENTS = 14;
inline constexpr float GEQ_BAR_DECAY = 0.86f;
inline constexpr float GEQ_PEAK_FALL = 0.008f;
inline constexpr ImU32 GEQ_LIT = IM_COL32(0x3F, 0xD4, 0x6A, 0xFF);
inline constexpr ImU32 GEQ_UNLIT = IM_COL32(0x0D, 0x24, 0x14, 0xFF);
inline constexpr int GEQ_GREEN_SEGMENTS = 10;  // segments 0..9 are green, the top four red
// Learn mode: the band being learned is framed GEQ_TARGET_STROKE thick in GEQ_LEARN, every other
// band outlined in GEQ_LEARNABLE while learn mode is on, and a bound band gets a GEQ_LEARN dot near
// its top right corner.
inline constexpr ImU32 GEQ_LEARN = IM_COL32(0xFF, 0xAE, 0x3A, 0xFF);
inline constexpr ImU32 GEQ_LEARNABLE = IM_COL32(0xFF, 0xAE, 0x3A, 89);
inline constexpr float GEQ_TARGET_STROKE = 2;
inline constexpr float GEQ_LEARN_ROUNDING = 2;
inline constexpr float GEQ_DOT_RADIUS = 2.5f;
inline constexpr float GEQ_DOT_INSET = 4;  // the dot's centre, from the band's right edge and the plot's top

// The gain set by a pointer at height y over a plot whose top is at `top`: the scale's gain there,
// held within ±12 dB and taken to whole dB, halves away from 0.
float geq_gain_at(float y, float top);

}  // namespace app
