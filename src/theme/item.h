#pragma once
// Lays out one widget at the cursor of the current window.

#include <optional>
#include <string_view>

#include "theme/response.h"

namespace theme {

// Takes the id of `label` (none: an item the pointer cannot hold, id 0), places an item of `size` at
// the window's cursor and registers it with the toolkit. Return: false when there is nothing to draw
// (the window skips its items, or the item is clipped); `response` then says what was known.
bool place_item(ImGuiWindow& window, std::optional<std::string_view> label, ImVec2 size, Response& response);

}  // namespace theme
