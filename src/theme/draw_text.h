#pragma once
// Text placed by an anchor point, in a baked font of the interface. Main thread, inside a frame.

#include <string_view>

#include <imgui.h>

#include "platform/window/fonts.h"

namespace theme {

// Size of `text` on one line in `family` at `size` points.
ImVec2 text_size(platform::Family family, float size, std::string_view text);

// Draws `text` with its left edge at x and its vertical middle at y; returns its right edge.
float text_left_middle(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImU32 colour,
                       std::string_view text);

// Draws `text` with its right edge at x and its vertical middle at y.
void text_right_middle(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImU32 colour,
                       std::string_view text);

// Draws `text` centred on both axes at `centre`.
void text_centred(ImDrawList& list, platform::Family family, float size, ImVec2 centre, ImU32 colour,
                  std::string_view text);

}  // namespace theme
