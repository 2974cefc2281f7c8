#include "theme/item.h"

namespace theme {

bool place_item(ImGuiWindow& window, std::optional<std::string_view> label, ImVec2 size, Response& response) {
    if (window.SkipItems) return false;
    if (label) response.id = window.GetID(label->data(), label->data() + label->size());
    const ImVec2 origin = window.DC.CursorPos;
    response.rect = ImRect(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    ImGui::ItemSize(response.rect);
    return ImGui::ItemAdd(response.rect, response.id);
}

}  // namespace theme
