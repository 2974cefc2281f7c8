/*
 * Draws the mixer's level bar as a custom ImGui item. The one-argument form takes its width from
 * the space left in the window, and the two-argument form places, hit-tests and paints it.
 */
#include "app/hbar.h"

#include <algorithm>

#include "theme/item.h"
#include "theme/meter.h"
#include "theme/palette.h"

namespace app {

// The comparisons are strict: exactly −1 dB is HOT and exactly −6 dB is ACCENT.
ImU32 hbar_colour(float db) {
    if (db > -1.0f) return theme::WHITE;
    if (db > -6.0f) return theme::HOT;
    return theme::ACCENT;
}

theme::Response hbar(float level) {
    return hbar(level, ImGui::GetContentRegionAvail().x - HBAR_MARGIN);
}

theme::Response hbar(float level, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    theme::Response response;
    if (window->SkipItems) return response;

    // A narrow window can make the available width minus the margin negative, and the item is then
    // zero wide.
    width = std::max(width, 0.0f);
    // When placement fails, the empty response is returned and nothing is drawn.
    if (!theme::place_item(*window, std::nullopt, ImVec2(width, HBAR_HEIGHT), response)) return response;
    response.hovered = ImGui::ItemHoverable(response.rect, 0);

    ImDrawList& list = *window->DrawList;
    list.AddRectFilled(response.rect.Min, response.rect.Max, theme::EXTREME, 1);
    const float db = theme::level_db(level);
    const float fraction = theme::scale_fraction(db);
    // A zero fraction leaves only the dark background drawn above.
    if (fraction > 0) {
        const ImVec2 lit_end(response.rect.Min.x + fraction * width, response.rect.Max.y);
        list.AddRectFilled(response.rect.Min, lit_end, hbar_colour(db), 1);
    }
    return response;
}

}  // namespace app
