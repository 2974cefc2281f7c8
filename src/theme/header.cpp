#include "theme/header.h"

#include <string>

#include <fmt/format.h>

#include "theme/draw_text.h"
#include "theme/item.h"
#include "theme/palette.h"

namespace theme {
namespace {

using platform::Family;

// The tempo's right edge, from the bar's right edge, and the room it keeps from the deck names.
constexpr float TEMPO_RIGHT = 634;
constexpr float TEMPO_CLEARANCE = 16;
constexpr ImU32 GLOW_EDGE = with_alpha(ACCENT, 70);
constexpr ImU32 GLOW_END = with_alpha(ACCENT, 0);
constexpr ImU32 SCAN_LINE = IM_COL32(255, 255, 255, 8);
constexpr ImU32 HALO = IM_COL32(0xFF, 0x3C, 0x3C, 0xFF);
constexpr ImU32 STRIP[7] = {
    IM_COL32(0x7A, 0x0A, 0x0E, 0xFF), IM_COL32(0x1A, 0x10, 0x10, 0xFF), IM_COL32(0xC4, 0x1A, 0x20, 0xFF),
    IM_COL32(0x3D, 0x0B, 0x0D, 0xFF), IM_COL32(0xFF, 0x45, 0x48, 0xFF), IM_COL32(0x24, 0x14, 0x14, 0xFF),
    IM_COL32(0x9A, 0x12, 0x18, 0xFF),
};

// One deck indicator at x on the bar's middle line; returns the right edge of its label.
float deck_indicator(ImDrawList& list, float x, float centre_y, bool playing, const char* name) {
    const ImVec2 dot(x + 5, centre_y);
    std::string label;
    ImU32 label_colour;
    if (playing) {
        list.AddCircleFilled(dot, 14, with_alpha(HALO, 30));
        list.AddCircleFilled(dot, 10, with_alpha(HALO, 60));
        list.AddCircleFilled(dot, 7, with_alpha(HALO, 110));
        list.AddCircleFilled(dot, 5, HOT);
        label = fmt::format("● {}", name);
        label_colour = HOT;
    } else {
        list.AddCircleFilled(dot, 5, BORDER);
        label = name;
        label_colour = WEAK;
    }
    return text_left_middle(list, Family::Proportional, 12, ImVec2(x + 16, centre_y), label_colour, label);
}

}  // namespace

ImRect header(bool a_playing, bool b_playing, std::optional<double> tempo, ImTextureID logo) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = window->DC.CursorPos;
    const ImRect bar(origin, ImVec2(origin.x + width, origin.y + HEADER_HEIGHT));
    const float left = bar.Min.x;
    const float top = bar.Min.y;
    const float right = bar.Max.x;
    const float bottom = bar.Max.y;
    const float centre_y = (top + bottom) * 0.5f;
    const ImRect area(ImVec2(right - 612, top + 14), ImVec2(right - 72, bottom - 14));

    const ImGuiID id = window->GetID("##header");
    ImGui::ItemSize(bar);
    if (ImGui::ItemAdd(bar, id)) {
        ImGui::ItemHoverable(bar, id);
        // The tools drawn over the bar afterwards take the pointer.
        ImGui::SetItemAllowOverlap();
        ImDrawList& list = *window->DrawList;
        list.PushClipRect(bar.Min, bar.Max, true);
        list.AddRectFilled(bar.Min, bar.Max, EXTREME);
        // Glow from the left edge, gone at 55 % of the width: one quad, two triangles.
        list.AddRectFilledMultiColor(bar.Min, ImVec2(left + 0.55f * width, bottom), GLOW_EDGE, GLOW_END, GLOW_END,
                                     GLOW_EDGE);
        for (int k = 0; top + 4.0f * k < bottom; ++k) {
            const float y = top + 4.0f * k;
            list.AddLine(ImVec2(left, y), ImVec2(right, y), SCAN_LINE, 1);
        }

        // The name reads as one word in two colours.
        const float quen_right = text_left_middle(list, Family::Proportional, 24, ImVec2(left + 18, centre_y), TEXT, "Quen");
        const float zo_right = text_left_middle(list, Family::Proportional, 24, ImVec2(quen_right, centre_y), HOT, "zo");
        const float a_right = deck_indicator(list, zo_right + 28, centre_y, a_playing, "PLATINE A");
        const float b_right = deck_indicator(list, a_right + 24, centre_y, b_playing, "PLATINE B");

        if (logo != nullptr) list.AddImage(logo, ImVec2(right - 58, top + 7), ImVec2(right - 14, top + 51));
        if (tempo) {
            const std::string text = fmt::format("{:.1f} BPM", *tempo);
            // A bar too narrow for the tempo beside the deck names leaves it out rather than write
            // over them.
            const float tempo_left = right - TEMPO_RIGHT - text_size(Family::Monospace, 20, text).x;
            if (tempo_left >= b_right + TEMPO_CLEARANCE) {
                text_right_middle(list, Family::Monospace, 20, ImVec2(right - TEMPO_RIGHT, centre_y), HOT, text);
            }
        }
        list.PopClipRect();
    }

    // The strip of segments below the bar, painted with the row's ordinary clipping.
    const ImVec2 strip_origin = window->DC.CursorPos;
    const ImRect strip(strip_origin, ImVec2(strip_origin.x + width, strip_origin.y + HEADER_STRIP_HEIGHT));
    ImGui::ItemSize(strip);
    if (ImGui::ItemAdd(strip, window->GetID("##header strip"))) {
        for (int k = 0; k < 7; ++k) {
            // Sevenths of the width, each edge on a whole pixel.
            const float x0 = whole_pixel(strip.Min.x + width * static_cast<float>(k) / 7.0f);
            const float x1 = whole_pixel(strip.Min.x + width * static_cast<float>(k + 1) / 7.0f);
            window->DrawList->AddRectFilled(ImVec2(x0, strip.Min.y), ImVec2(x1, strip.Max.y), STRIP[k]);
        }
    }
    return area;
}

}  // namespace theme
