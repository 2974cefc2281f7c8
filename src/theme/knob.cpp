/*
 * Draws and edits a rotary knob. knob_with places the fixed-size item, turns vertical drags into
 * value changes and a double click into the default value, and then draws the track, the value
 * arc, the disc, the pointer and the label. It also sets a tooltip while the knob is hovered or
 * held. angle maps a 0..1 share of travel onto one 270° sweep, and both the arcs and the pointer
 * use it, so the pointer always lies within the track. knob wraps knob_with with a dB tooltip
 * built from the label's shown part.
 */
#include "theme/knob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "theme/draw_text.h"
#include "theme/item.h"
#include "theme/palette.h"

namespace theme {
namespace {

constexpr float RADIUS_ARC = 16;
constexpr float RADIUS_DISC = 11;
constexpr float POINTER_LENGTH = 10;
// The arc is drawn as 25 points, which makes 24 straight segments.
constexpr int ARC_POINTS = 25;

float angle(float t) {
    constexpr float deg = std::numbers::pi_v<float> / 180.0f;
    // With screen y pointing down, t = 0 gives 135° (bottom-left), t = 0.5 gives 270° (top) and t
    // = 1 gives 405° (bottom-right). This leaves a 90° opening at the bottom.
    return (135.0f + 270.0f * t) * deg;
}

// The open path of the arc over [a, b] of the knob's travel.
void arc(ImDrawList& list, ImVec2 centre, float a, float b, ImU32 colour) {
    std::array<ImVec2, ARC_POINTS> points;
    for (int k = 0; k < ARC_POINTS; ++k) {
        // k runs from 0 to 24, so both ends a and b are included; when a equals b, every point
        // coincides.
        const float theta = angle(a + (b - a) * static_cast<float>(k) / (ARC_POINTS - 1));
        points[k] = ImVec2(centre.x + RADIUS_ARC * std::cos(theta), centre.y + RADIUS_ARC * std::sin(theta));
    }
    list.AddPolyline(points.data(), ARC_POINTS, ImGui::GetColorU32(colour), ImDrawFlags_None, 3);
}

}  // namespace

Response knob_with(float& value, std::string_view label, float minimum, float maximum, float fallback,
                   const KnobText& text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response response;
    // This is set before place_item so that even an early return reports the knob as drag-only.
    response.drag_only = true;
    if (!place_item(*window, label, ImVec2(KNOB_WIDTH, KNOB_HEIGHT), response)) return response;

    const ImGuiIO& io = ImGui::GetIO();
    const bool released_on = ImGui::ButtonBehavior(response.rect, response.id, &response.hovered, &response.held);
    const float threshold = io.MouseDragThreshold;
    // A release counts as a click only if the pointer never moved past the drag threshold since
    // the press. Squared distances are compared, hence the squared threshold.
    response.clicked = released_on && io.MouseDragMaxDistanceSqr[0] < threshold * threshold;
    response.dragged = response.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    response.secondary_clicked = response.hovered && io.MouseClicked[1];

    if (response.dragged) {
        // Screen y grows downwards, so the delta is negated. For a range of −12..12, moving the
        // pointer 20 points up adds 24 × 20 / 160 = 3.
        value += (maximum - minimum) * (-io.MouseDelta.y) / KNOB_DRAG_RANGE;
        value = std::clamp(value, minimum, maximum);
        response.changed = true;
    }
    // This runs after the drag step, so in a frame with both, the default value wins.
    if (response.hovered && io.MouseDoubleClicked[0]) {
        value = fallback;
        response.double_clicked = true;
        response.changed = true;
    }
    // Marking the item as edited lets the toolkit's edit queries on this item report the change.
    if (response.changed) ImGui::MarkItemEdited(response.id);

    ImDrawList& list = *window->DrawList;
    // The clip covers the item plus 2 points on every side, intersected with the current clip.
    list.PushClipRect(ImVec2(response.rect.Min.x - 2, response.rect.Min.y - 2),
                      ImVec2(response.rect.Max.x + 2, response.rect.Max.y + 2), true);
    const float middle = (response.rect.Min.x + response.rect.Max.x) * 0.5f;
    // The centre sits 21 points below the top, so the 16-point track reaches up to 5 points below
    // the top.
    const ImVec2 centre(middle, response.rect.Min.y + 21);
    // Maps a value to its share of travel; this relies on minimum < maximum.
    const auto t = [&](float v) { return (v - minimum) / (maximum - minimum); };
    arc(list, centre, 0, 1, BORDER);
    const float t_value = t(value);
    const float t_fallback = t(fallback);
    // The value arc runs between the default and the value in either order, so it grows away from
    // the default. With a fallback of 0 in −12..12 (t = 0.5) and a value of 6 (t = 0.75), it runs
    // from the top towards the right.
    arc(list, centre, std::min(t_fallback, t_value), std::max(t_fallback, t_value), response.hovered ? HOT : ACCENT);
    // Colours go through the style so that a disabled knob is drawn greyed.
    list.AddCircleFilled(centre, RADIUS_DISC, ImGui::GetColorU32(PANEL));
    list.AddCircle(centre, RADIUS_DISC, ImGui::GetColorU32(BORDER), 0, 1);
    const float theta = angle(t_value);
    list.AddLine(centre, ImVec2(centre.x + POINTER_LENGTH * std::cos(theta), centre.y + POINTER_LENGTH * std::sin(theta)),
                 ImGui::GetColorU32(TEXT), 2);
    const char* shown_end = ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size());
    // Only the label's shown part is drawn, at size 10, centred 6 points above the bottom.
    text_centred(list, platform::Family::Proportional, 10, ImVec2(middle, response.rect.Max.y - 6),
                 ImGui::GetColorU32(WEAK),
                 std::string_view(label.data(), static_cast<std::size_t>(shown_end - label.data())));
    list.PopClipRect();

    if (response.hovered || response.held) {
        // With an empty text function, only the double-click hint is shown. The tooltip stays up
        // while the knob is held, so it follows a drag.
        const std::string hover = fmt::format("{} — double-clic : valeur par défaut", text ? text(value) : std::string());
        ImGui::SetTooltip("%s", hover.c_str());
    }
    return response;
}

Response knob(float& value, std::string_view label, float minimum, float maximum, float fallback) {
    const char* shown_end = ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size());
    const std::string_view shown(label.data(), static_cast<std::size_t>(shown_end - label.data()));
    // The captured view points into the caller's label. It is only called during this knob_with
    // call, while the label is still alive.
    return knob_with(value, label, minimum, maximum, fallback,
                     [shown](float v) { return fmt::format("{} : {:.1f} dB", shown, v); });
}

}  // namespace theme
