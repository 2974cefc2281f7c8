#include "theme/item.h"

namespace theme {

bool place_item(ImGuiWindow& window, std::optional<std::string_view> label, ImVec2 size, Response& response) {
    if (window.SkipItems) return false;
    if (label) response.id = window.GetID(label->data(), label->data() + label->size());
    const ImVec2 origin = window.DC.CursorPos;
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    response.rect = ImRect(whole_pixel(origin), whole_pixel(end));
    // The cursor moves on from where the item was asked to end, so that the roundings of a row of
    // items never add up: each edge stays within half a pixel of the layout's.
    ImGui::ItemSize(ImRect(origin, end));
    return ImGui::ItemAdd(response.rect, response.id);
}

}  // namespace theme
