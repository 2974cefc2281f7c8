#pragma once
// Lays out one widget at the cursor of the current window.

#include <cmath>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "theme/response.h"

namespace theme {

// `v` on the nearest whole pixel. Items and frames start and end on whole pixels, whatever width
// the layout computed for them (a share of the available width, a text's width): a smoothed edge
// between two pixels would be drawn blurred over both.
inline float whole_pixel(float v) {
    return std::floor(v + 0.5f);
}
inline ImVec2 whole_pixel(ImVec2 v) {
    return ImVec2(whole_pixel(v.x), whole_pixel(v.y));
}
// `v` down to a whole pixel, for an edge that must not pass where it was asked to end. A value a
// hair below a whole pixel (the last bits of a sum, which differ between processors) counts as that
// pixel, so that it does not lose a whole pixel on one machine and not on another.
inline float whole_pixel_down(float v) {
    return std::floor(v + 1.0f / 64);
}

// Takes the id of `label` (none: an item the pointer cannot hold, id 0), places an item of `size` at
// the window's cursor, its edges on the nearest whole pixels, and registers it with the toolkit; the
// cursor moves on as for an item of exactly `size`. Return: false when there is nothing to draw
// (the window skips its items, or the item is clipped); `response` then says what was known.
bool place_item(ImGuiWindow& window, std::optional<std::string_view> label, ImVec2 size, Response& response);

}  // namespace theme
