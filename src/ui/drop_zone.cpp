// Dropping a library track on a deck: the highlight while a track is dragged over the deck, and the
// load when it is released there.

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/drag_label.h"
#include "library/track_drag.h"
#include "theme/draw_text.h"
#include "theme/palette.h"
#include "ui/drop_zone.h"

namespace app {

void App::drop_zone(const theme::Response& zone, std::size_t deck, platform::Context& context) {
    if (!ImGui::BeginDragDropTargetCustom(zone.rect, zone.id)) return;
    const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
        TRACK_DRAG_PAYLOAD, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    // A drag that started in a library since replaced is refused: its index may name another track.
    if (const auto drag = current_track_drag(*this, payload)) {
        const bool playing = deck_playing(deck);
        const ImU32 fill = theme::with_alpha(theme::ACCENT, playing ? DROP_FILL_ALPHA_PLAYING : DROP_FILL_ALPHA);
        const ImU32 outline = playing ? theme::WEAK : theme::HOT;
        const char letter = deck == 0 ? 'A' : 'B';
        const std::string text =
            playing ? fmt::format("Platine {} en lecture", letter) : fmt::format("Charger sur la platine {}", letter);
        // Above the panels, inside what the centre shows of the deck.
        ImDrawList* layer = ImGui::GetForegroundDrawList();
        const ImRect& visible = ImGui::GetCurrentWindow()->InnerClipRect;
        layer->PushClipRect(visible.Min, visible.Max, true);
        layer->AddRectFilled(zone.rect.Min, zone.rect.Max, fill);
        // On the zone's outermost pixels: the toolkit centres a stroke half a pixel inside the
        // rectangle it is given.
        const float inset = (DROP_OUTLINE - 1) / 2;
        layer->AddRect(ImVec2(zone.rect.Min.x + inset, zone.rect.Min.y + inset),
                       ImVec2(zone.rect.Max.x - inset, zone.rect.Max.y - inset), outline, 0, ImDrawFlags_None,
                       DROP_OUTLINE);
        theme::text_centred(*layer, platform::Family::Proportional, DROP_TEXT_SIZE, zone.rect.GetCenter(), theme::WHITE,
                            text);
        layer->PopClipRect();

        // Dropped: a playing deck refuses the load with its status text, but the track is still
        // selected and simple playback still ends.
        if (payload->IsDelivery()) {
            selected_track = drag->track;
            queue_end();
            load_into(deck, drag->track, context, false);
        }
    }
    ImGui::EndDragDropTarget();
}

}  // namespace app
