/*
 * Draws a text toggle button. It places an item of fixed height, reads click, hover and hold from
 * the button behaviour, and paints the fill, outline and label colours from `selected` alone, so
 * hovering or pressing does not change its look.
 */
#include "theme/toggle.h"

#include "theme/item.h"
#include "theme/palette.h"

namespace theme {

Response toggle(bool selected, std::string_view text, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response response;
    if (!place_item(*window, text, ImVec2(width, TOGGLE_HEIGHT), response)) return response;

    response.clicked = ImGui::ButtonBehavior(response.rect, response.id, &response.hovered, &response.held);
    response.secondary_clicked = response.hovered && ImGui::GetIO().MouseClicked[1];

    ImDrawList& list = *window->DrawList;
    const float rounding = ImGui::GetStyle().FrameRounding;
    // Colours go through the style so that a disabled toggle is drawn greyed.
    list.AddRectFilled(response.rect.Min, response.rect.Max, ImGui::GetColorU32(selected ? ACCENT : PANEL), rounding);
    list.AddRect(response.rect.Min, response.rect.Max, ImGui::GetColorU32(selected ? HOT : BORDER), rounding,
                 ImDrawFlags_None, 1);
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? WHITE : TEXT);
    // RenderTextClipped drops the "##" suffix, centres the text in both directions and clips it to
    // the button.
    ImGui::RenderTextClipped(response.rect.Min, response.rect.Max, text.data(), text.data() + text.size(), nullptr,
                             ImVec2(0.5f, 0.5f), &response.rect);
    ImGui::PopStyleColor();
    return response;
}

}  // namespace theme
