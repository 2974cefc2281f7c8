/*
 * Draws and edits a straight slider along either axis. slider places the item, takes hover and
 * hold from the button behaviour, and while held sets the value from the pointer's position along
 * the handle's travel. It then draws the rail, the rail's filled part up to the handle, and the
 * handle disc. handle_radius ties the disc's size to the slider's thickness, and that radius also
 * sets where the travel starts and ends, so the disc stays inside the area.
 */
#include "theme/slider.h"

#include <algorithm>

#include "theme/item.h"
#include "theme/palette.h"

namespace theme {
namespace {

// The handle's radius for a slider `cross` points thick.
float handle_radius(float cross) {
    // A slider 20 points thick gets a handle of radius 8.
    return cross / 2.5f;
}

}  // namespace

Response slider(std::string_view id, float& value, float minimum, float maximum, ImVec2 size, Axis axis) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response response;
    response.drag_only = true;
    if (!place_item(*window, id, size, response)) return response;

    const ImGuiIO& io = ImGui::GetIO();
    // The click result is ignored: a press moves the value and is never reported as a click.
    ImGui::ButtonBehavior(response.rect, response.id, &response.hovered, &response.held);
    response.dragged = response.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    response.secondary_clicked = response.hovered && io.MouseClicked[1];

    const bool horizontal = axis == Axis::Horizontal;
    const ImRect& r = response.rect;
    const float cross = horizontal ? r.GetHeight() : r.GetWidth();
    const float radius = handle_radius(cross);
    // The handle's centre travels between these two points along the axis (start = minimum).
    const float start = horizontal ? r.Min.x + radius : r.Max.y - radius;
    const float end = horizontal ? r.Max.x - radius : r.Min.y + radius;
    const float travel = end - start;

    // Travel is zero when the length equals the handle's diameter; skipping that case avoids
    // dividing by zero.
    if (response.held && travel != 0) {
        const float pointer = horizontal ? io.MousePos.x : io.MousePos.y;
        // In the vertical example, a pointer at y = 200 gives (200 − 292) / −184 = 0.5.
        const float t = std::clamp((pointer - start) / travel, 0.0f, 1.0f);
        const float moved = minimum + t * (maximum - minimum);
        // Comparing first means `changed` and the edit mark are only set in frames that actually
        // move the value.
        if (moved != value) {
            value = moved;
            response.changed = true;
            ImGui::MarkItemEdited(response.id);
        }
    }

    // Clamping here draws an out-of-range value with the handle at the nearer end.
    const float t = std::clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
    const float at = start + t * travel;
    const float middle = horizontal ? (r.Min.y + r.Max.y) * 0.5f : (r.Min.x + r.Max.x) * 0.5f;
    const float half = SLIDER_RAIL * 0.5f;
    // The rail on whole pixels, centred to the pixel.
    const float rail_start = whole_pixel(middle - half);
    ImDrawList& list = *window->DrawList;
    // Colours go through the style so that a disabled slider is drawn greyed.
    const auto colour = [](ImU32 c) { return ImGui::GetColorU32(c); };
    if (horizontal) {
        const ImVec2 rail_min(r.Min.x, rail_start);
        const ImVec2 rail_max(r.Max.x, rail_start + SLIDER_RAIL);
        list.AddRectFilled(rail_min, rail_max, colour(EXTREME), half);
        // The filled part runs from the minimum end to the handle's centre; in the vertical case
        // below, it runs from the handle down to the bottom.
        list.AddRectFilled(rail_min, ImVec2(at, rail_max.y), colour(DARK), half);
        list.AddRect(rail_min, rail_max, colour(BORDER), half, ImDrawFlags_None, 1);
    } else {
        const ImVec2 rail_min(rail_start, r.Min.y);
        const ImVec2 rail_max(rail_start + SLIDER_RAIL, r.Max.y);
        list.AddRectFilled(rail_min, rail_max, colour(EXTREME), half);
        list.AddRectFilled(ImVec2(rail_min.x, at), rail_max, colour(DARK), half);
        list.AddRect(rail_min, rail_max, colour(BORDER), half, ImDrawFlags_None, 1);
    }
    const ImVec2 centre = horizontal ? ImVec2(at, middle) : ImVec2(middle, at);
    const bool lit = response.hovered || response.held;
    // The fill depends only on hover and hold, not on the value.
    const ImU32 fill = response.held ? DARK : response.hovered ? DARKER : PANEL;
    list.AddCircleFilled(centre, radius, colour(fill));
    list.AddCircle(centre, radius, colour(lit ? WHITE : TEXT), 0, 1);
    return response;
}

}  // namespace theme
