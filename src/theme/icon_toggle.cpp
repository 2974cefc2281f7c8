/*
 * Draws a button that shows a small vector icon and an optional label, centred together as one
 * group. icon_toggle places the item with place_item and reads press, hover and secondary click
 * from the toolkit's button behaviour. It then paints the fill, the outline, the icon and the
 * text, in that order, onto the window's draw list. draw_icon builds each icon from filled
 * triangles, rectangles, a circle or a polyline inside one fixed box, so the layout only has to
 * choose that box's top-left corner. When the label does not fit, the group is pinned to the left
 * inset and the text ends with an ellipsis.
 */
#include "theme/toggle.h"

#include "theme/draw_text.h"
#include "theme/item.h"
#include "theme/palette.h"

namespace theme {
namespace {

// Side of the icon's square box, in points; every shape in draw_icon is laid out relative to it.
constexpr float BOX = 10;
constexpr float LABEL_SIZE = 13;
constexpr float LABEL_INSET = 3;  // least room between a cut label and the button's edges

// Draws icon `icon` filled with `ink` in the 10 × 10 box whose top-left corner is (l, t).
void draw_icon(ImDrawList& list, int icon, float l, float t, ImU32 ink) {
    const float r = l + BOX;
    const float b = t + BOX;
    const float mx = l + BOX * 0.5f;
    const float my = t + BOX * 0.5f;
    switch (icon) {
        case ICON_PLAY:
            // Points right: the apex sits on the box's right edge at mid height, and the base is
            // one point in from the left.
            list.AddTriangleFilled(ImVec2(l + 1, t), ImVec2(r, my), ImVec2(l + 1, b), ink);
            break;
        case ICON_PAUSE: {
            // Each bar is 3.2 points wide and inset one point from its side, which leaves a
            // 1.6-point gap between the two bars.
            const float bar = 0.32f * BOX;
            list.AddRectFilled(ImVec2(l + 1, t), ImVec2(l + 1 + bar, b), ink);
            list.AddRectFilled(ImVec2(r - 1 - bar, t), ImVec2(r - 1, b), ink);
            break;
        }
        case ICON_REVERSE:
            list.AddTriangleFilled(ImVec2(r - 1, t), ImVec2(l, my), ImVec2(r - 1, b), ink);
            break;
        case ICON_SLOWER:
            // Two left-pointing triangles, each half the box wide, the second with its apex at the
            // middle.
            list.AddTriangleFilled(ImVec2(mx, t), ImVec2(l, my), ImVec2(mx, b), ink);
            list.AddTriangleFilled(ImVec2(r, t), ImVec2(mx, my), ImVec2(r, b), ink);
            break;
        case ICON_FASTER:
            list.AddTriangleFilled(ImVec2(l, t), ImVec2(mx, my), ImVec2(l, b), ink);
            list.AddTriangleFilled(ImVec2(mx, t), ImVec2(r, my), ImVec2(mx, b), ink);
            break;
        case ICON_GLIDE: {
            // An open step from the top-left to the bottom-right: flat for 2.5 points, diagonal,
            // then flat for 2.5 points. It is stroked 1.6 points thick rather than filled.
            const ImVec2 points[] = {ImVec2(l, t + 1), ImVec2(l + 2.5f, t + 1), ImVec2(r - 2.5f, b - 1), ImVec2(r, b - 1)};
            list.AddPolyline(points, 4, ink, ImDrawFlags_None, 1.6f);
            break;
        }
        case ICON_PREVIOUS: {
            // A 1.8-point bar at the left edge, with a triangle pointing at it from the right
            // edge.
            const float bar = 0.18f * BOX;
            list.AddRectFilled(ImVec2(l, t), ImVec2(l + bar, b), ink);
            list.AddTriangleFilled(ImVec2(r, t), ImVec2(l + bar, my), ImVec2(r, b), ink);
            break;
        }
        case ICON_NEXT: {
            const float bar = 0.18f * BOX;
            list.AddRectFilled(ImVec2(r - bar, t), ImVec2(r, b), ink);
            list.AddTriangleFilled(ImVec2(l, t), ImVec2(r - bar, my), ImVec2(l, b), ink);
            break;
        }
        case ICON_STOP:
            list.AddRectFilled(ImVec2(l + 1, t + 1), ImVec2(r - 1, b - 1), ink, 1);
            break;
        case ICON_RECORD:
            list.AddCircleFilled(ImVec2(mx, my), 0.45f * BOX, ink);
            break;
        case ICON_PING_PONG:
            // Two triangles pointing outwards, each ending one point short of the middle, so a
            // 2-point gap separates them.
            list.AddTriangleFilled(ImVec2(mx - 1, t), ImVec2(l, my), ImVec2(mx - 1, b), ink);
            list.AddTriangleFilled(ImVec2(mx + 1, t), ImVec2(r, my), ImVec2(mx + 1, b), ink);
            break;
        // Numbers outside the enum end up here: the button is still drawn, with no icon.
        default:
            break;  // no icon
    }
}

}  // namespace

Response icon_toggle(bool selected, int icon, std::string_view label, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response response;
    // When the window skips items or the item is clipped, nothing is sensed or drawn, and the
    // response holds only what place_item set.
    if (!place_item(*window, label, size, response)) return response;

    // ButtonBehavior returns true on a release over the button after a press on it, and also fills
    // hovered and held.
    response.clicked = ImGui::ButtonBehavior(response.rect, response.id, &response.hovered, &response.held);
    // A secondary click counts only as a press in this frame while hovered, with no release
    // needed.
    response.secondary_clicked = response.hovered && ImGui::GetIO().MouseClicked[1];

    // Lighting the button while it is held shows the press before the caller flips `selected` on
    // release.
    const bool lit = selected || response.held;
    // Colours go through the style so that a disabled button is drawn greyed.
    const ImU32 fill = ImGui::GetColorU32(lit ? ACCENT : response.hovered ? DARKER : PANEL);
    // The outline turns HOT only when selected, so a held but unselected button keeps the hover or
    // border outline.
    const ImU32 outline = ImGui::GetColorU32(selected ? HOT : response.hovered ? WEAK : BORDER);
    // The raw colour is also kept for the cut path below, which pushes it as the style's text
    // colour. The style converts it when the text is drawn, so the disabled alpha is applied only
    // once.
    const ImU32 ink_colour = lit ? WHITE : TEXT;
    const ImU32 ink = ImGui::GetColorU32(ink_colour);
    ImDrawList& list = *window->DrawList;
    list.AddRectFilled(response.rect.Min, response.rect.Max, fill, 2);
    list.AddRect(response.rect.Min, response.rect.Max, outline, 2, ImDrawFlags_None, 1);

    // Rendering stops at "##", so the id suffix is neither measured nor drawn: "Loop##a" shows
    // "Loop".
    const char* shown_end = ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size());
    const std::string_view shown(label.data(), static_cast<std::size_t>(shown_end - label.data()));
    const ImVec2 label_size =
        shown.empty() ? ImVec2(0, 0) : text_size(platform::Family::Proportional, LABEL_SIZE, shown);
    // Without a label there is no gap, so the icon alone is centred.
    const float gap = shown.empty() ? 0 : 6;
    const ImVec2 centre = response.rect.GetCenter();
    // A label too long for the button is cut with an ellipsis inside it rather than spill over its
    // neighbours; the icon then starts at the button's inner edge.
    const float room = response.rect.GetWidth() - 2 * LABEL_INSET - BOX - gap;
    // For an 80-point-wide button, room = 80 − 6 − 10 − 6 = 58, so a 70-point label is cut.
    const bool cut = label_size.x > room;
    // The icon's box on whole pixels.
    const float x0 = cut ? response.rect.Min.x + LABEL_INSET : whole_pixel(centre.x - (label_size.x + BOX + gap) * 0.5f);
    draw_icon(list, icon, x0, whole_pixel(centre.y - BOX * 0.5f), ink);
    if (!shown.empty()) {
        ImFont* font = platform::font(platform::Family::Proportional, LABEL_SIZE);
        // The label starts after the icon and the gap, centred vertically; only the icon's
        // position is rounded.
        const ImVec2 at(x0 + BOX + gap, centre.y - label_size.y * 0.5f);
        if (!cut) {
            list.AddText(font, LABEL_SIZE, at, ink, shown.data(), shown.data() + shown.size());
        } else {
            // The same inner edge serves as both the clip and the ellipsis limit.
            const float end = response.rect.Max.x - LABEL_INSET;
            // RenderTextEllipsis draws with the current font and the style's text colour, so both
            // are pushed here and popped in reverse order.
            ImGui::PushFont(font);
            ImGui::PushStyleColor(ImGuiCol_Text, ink_colour);
            ImGui::RenderTextEllipsis(&list, at, ImVec2(end, at.y + label_size.y), end, end, shown.data(),
                                      shown.data() + shown.size(), &label_size);
            ImGui::PopStyleColor();
            ImGui::PopFont();
        }
    }
    return response;
}

}  // namespace theme
