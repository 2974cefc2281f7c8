// Simple playback's queue bar, drawn by the library browser: while a list runs, a framed box with
// the list's name, the current item and the deck's title, the previous, play/pause, next and stop
// buttons and the fade choice; otherwise one button that plays the shown list, and the fade
// choice. A changed fade length is kept in the setting `fondu`.

#include "ui/queue_bar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/fade_combo.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "midi/action.h"
#include "theme/palette.h"
#include "theme/section.h"
#include "theme/toggle.h"
#include "ui/deck_controls.h"
#include "ui/layout.h"

namespace app {
namespace {

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The fade choice on the line of the buttons before it, `height` high: centred on them to the
// pixel, so that its frame stays on whole pixels.
void fade_beside(float& fade, float height) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::floor(std::max(height - ImGui::GetFrameHeight(), 0.0f) / 2));
    fade_combo(fade);
}

}  // namespace

void App::queue_bar(const platform::Context& context) {
    float fade = fade_secs;
    const ImVec2 button(QUEUE_BUTTON_WIDTH, QUEUE_BUTTON_HEIGHT);
    if (queue) {
        const float width = ImGui::GetContentRegionAvail().x;
        const float inset = 1 + QUEUE_MARGIN;
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // The box is painted under its content once the content's height is known.
        list.ChannelsSplit(2);
        list.ChannelsSetCurrent(1);
        ImGui::BeginGroup();
        ImGui::SetCursorScreenPos(ImVec2(origin.x + inset, origin.y + inset));
        {
            ui::Region content(width - 2 * inset);
            theme::section(QUEUE_TITLE);
            ImGui::SameLine();
            ui::label(queue->name, QUEUE_NAME_SIZE, theme::WEAK);
            const std::size_t shown = queue->pos + 1;
            ui::label_cut(fmt::format("{} / {} · {}", shown, queue->items.size(), decks[queue->deck].title),
                          platform::DEFAULT_FONT_SIZE, theme::TEXT);

            if (learnable(theme::icon_toggle(false, theme::ICON_PREVIOUS, "##précédent", button), midi::Action::ListPrev)
                    .clicked) {
                queue_prev(context);
            }
            tooltip(PREV_TIP);
            ImGui::SameLine();
            // Read again: previous may have ended or replaced nothing, but the bar shows this frame's list.
            // A start asked for while the list's track loads shows as play already, as on the deck.
            const bool playing = queue_playing();
            if (learnable(theme::icon_toggle(playing, playing ? theme::ICON_PAUSE : theme::ICON_PLAY, "##lecture", button),
                          midi::Action::ListPlay)
                    .clicked) {
                queue_play_pause(context);
            }
            if (queue && start_pending(decks[queue->deck])) tooltip(PENDING_TIP);
            ImGui::SameLine();
            if (learnable(theme::icon_toggle(false, theme::ICON_NEXT, "##suivant", button), midi::Action::ListNext).clicked) {
                queue_next(context);
            }
            tooltip(NEXT_TIP);
            ImGui::SameLine();
            if (learnable(theme::icon_toggle(false, theme::ICON_STOP, "##arrêt", button), midi::Action::ListStop).clicked) {
                queue_stop();
            }
            tooltip(STOP_TIP);
            fade_beside(fade, QUEUE_BUTTON_HEIGHT);
        }
        const float bottom = ImGui::GetItemRectMax().y + inset;
        ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom - inset));
        ImGui::Dummy(ImVec2(width, inset));
        ImGui::EndGroup();
        list.ChannelsSetCurrent(0);
        const ImRect box(origin, ImVec2(origin.x + width, bottom));
        list.AddRectFilled(box.Min, box.Max, theme::DARKER, QUEUE_ROUNDING);
        // The toolkit centres a stroke half a pixel inside the rectangle it is given: on the box's
        // outermost pixels.
        list.AddRect(box.Min, box.Max, theme::ACCENT, QUEUE_ROUNDING, ImDrawFlags_None, 1);
        list.ChannelsMerge();
    } else {
        const float width = std::max(ImGui::GetContentRegionAvail().x - LIST_BUTTON_ROOM - ImGui::GetStyle().ItemSpacing.x,
                                     LIST_BUTTON_MIN_WIDTH);
        const std::string text = fmt::format("Lire la liste · {}###lire", filtered.size());
        if (learnable(theme::icon_toggle(false, theme::ICON_PLAY, text, ImVec2(width, LIST_BUTTON_HEIGHT)),
                      midi::Action::ListPlay)
                .clicked) {
            queue_play_pause(context);
        }
        tooltip(PLAY_LIST_TIP);
        fade_beside(fade, LIST_BUTTON_HEIGHT);
    }
    if (fade != fade_secs) {
        fade_secs = fade;
        settings.write(config::KEY_FONDU, fmt::format("{}", fade));
    }
}

}  // namespace app
