/*
 * Draws a label next to the pointer while a library track is dragged, naming the track and the two
 * decks it can be dropped on. current_track_drag is the check: the payload must carry a TrackDrag
 * of the right size, from the library generation held now, with an index inside it. drag_label
 * runs that check on the current payload each frame and draws only when it passes and the mouse
 * position is valid, on the foreground list so the label covers every window.
 */
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/drag_label.h"
#include "app/frame_steps.h"
#include "library/track_drag.h"
#include "platform/window/fonts.h"
#include "theme/palette.h"

namespace app {
namespace {

constexpr float LABEL_FONT_SIZE = 13;
const ImVec2 POINTER_GAP(14, 6);
const ImVec2 PADDING(8, 5);

}  // namespace

std::optional<library::TrackDrag> current_track_drag(const App& app, const ImGuiPayload* payload) {
    if (payload == nullptr || !payload->IsDataType(TRACK_DRAG_PAYLOAD)) return std::nullopt;
    // A payload of the right type but another size yields nothing rather than a partial copy.
    if (payload->DataSize != static_cast<int>(sizeof(library::TrackDrag))) return std::nullopt;
    library::TrackDrag drag;
    std::memcpy(&drag, payload->Data, sizeof drag);
    // A library that arrived during the drag may no longer hold the track.
    if (!app.library || drag.library_generation != app.library_generation) return std::nullopt;
    if (drag.track >= app.library->tracks.size()) return std::nullopt;
    return drag;
}

void drag_label(const App& app) {
    const auto drag = current_track_drag(app, ImGui::GetDragDropPayload());
    if (!drag || !ImGui::IsMousePosValid()) return;
    // current_track_drag has already checked that this index lies inside the library's tracks.
    const library::Track* track = &app.library->tracks[drag->track];
    const std::string text = fmt::format("♫  {}  →  A / B", track->title);
    ImFont* font = platform::font(platform::Family::Proportional, LABEL_FONT_SIZE);
    const ImVec2 size = font->CalcTextSizeA(LABEL_FONT_SIZE, FLT_MAX, 0, text.data(), text.data() + text.size());
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const ImVec2 min(pointer.x + POINTER_GAP.x, pointer.y + POINTER_GAP.y);
    // The box starts 14 right of and 6 below the pointer; a text 100 by 13 gives a box 116 by 23.
    const ImVec2 max(min.x + size.x + 2 * PADDING.x, min.y + size.y + 2 * PADDING.y);
    // Above every panel and window; it takes no input.
    ImDrawList* layer = ImGui::GetForegroundDrawList();
    layer->AddRectFilled(min, max, theme::ACCENT, 3);
    layer->AddText(font, LABEL_FONT_SIZE, ImVec2(min.x + PADDING.x, min.y + PADDING.y), theme::WHITE, text.data(),
                   text.data() + text.size());
}

}  // namespace app
