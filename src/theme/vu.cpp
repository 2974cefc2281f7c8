/*
 * Draws a vertical level meter: a linear level becomes decibels, is mapped onto a 40 dB scale and
 * rounded to a count of lit segments, which vu stacks from the bottom and colours by index.
 */
#include "theme/meter.h"

#include <algorithm>
#include <cmath>

#include "theme/item.h"
#include "theme/palette.h"

namespace theme {

float level_db(float level) {
    // The floor keeps log10 finite on zero or negative input: any level up to 0.00001 reads -100
    // dB.
    return 20.0f * std::log10(std::max(level, 0.00001f));
}

float scale_fraction(float db) {
    // -40 dB maps to 0 and 0 dB to 1; -20 dB gives 0.5, and anything outside that span is clamped.
    return std::clamp((db + 40.0f) / 40.0f, 0.0f, 1.0f);
}

int vu_lit(float level) {
    return static_cast<int>(std::round(scale_fraction(level_db(level)) * VU_SEGMENTS));
}

ImU32 vu_segment_colour(int i, int lit) {
    if (i >= lit) return DARKER;
    if (i <= 12) return ACCENT;
    if (i <= 16) return HOT;
    return WHITE;
}

Response vu(float level, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response response;
    if (!place_item(*window, std::nullopt, ImVec2(VU_WIDTH, height), response)) return response;
    response.hovered = ImGui::ItemHoverable(response.rect, 0);

    ImDrawList& list = *window->DrawList;
    const ImRect& r = response.rect;
    // Colours go through the style so that a disabled meter is drawn greyed.
    list.AddRectFilled(r.Min, r.Max, ImGui::GetColorU32(EXTREME), 1);
    const int lit = vu_lit(level);
    // Segments between whole-pixel boundaries: as even as the height allows, each edge sharp.
    const float pitch = r.GetHeight() / VU_SEGMENTS;
    for (int i = 0; i < VU_SEGMENTS; ++i) {
        // Segment 0 sits at the bottom; the +1 and -1 trim each edge so neighbouring segments stay
        // apart.
        const float y_top = whole_pixel(r.Max.y - static_cast<float>(i + 1) * pitch) + 1;
        const float y_bottom = whole_pixel(r.Max.y - static_cast<float>(i) * pitch) - 1;
        list.AddRectFilled(ImVec2(r.Min.x + 1, y_top), ImVec2(r.Max.x - 1, y_bottom), ImGui::GetColorU32(vu_segment_colour(i, lit)));
    }
    return response;
}

}  // namespace theme
