// The centre: one row of three framed columns, deck A, the mixer and deck B, in a scroll area.

#include "ui/centre.h"

#include <algorithm>

#include <imgui.h>

#include "theme/palette.h"
#include "ui/layout.h"

namespace app {
namespace {

const ui::FrameStyle DECK_FRAME{theme::BG, theme::BORDER, COLUMN_MARGIN};
const ui::FrameStyle MIXER_FRAME{theme::PANEL, theme::BORDER, COLUMN_MARGIN};

void deck_column(App& app, std::size_t deck, platform::Context& context) {
    app.deck_header(deck);
    ui::space(DECK_GAP);
    app.waveform(deck, WAVEFORM_HEIGHT, context);
    ui::space(DECK_GAP);
    app.deck_controls(deck);
    app.fx_panel(deck);
    app.geq_panel(deck);
}

}  // namespace

float deck_column_width(float available, float spacing) {
    return std::max((available - MIXER_COLUMN_WIDTH - 2 * spacing) / 2, DECK_COLUMN_MIN_WIDTH);
}

void centre(App& app, platform::Context& context) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The vertical scroll bar is always there: the deck columns are about as tall as the area, and a
    // bar that came and went would change the columns' width and bring a sideways bar for a frame
    // that, in a window repainted only on events, could stay on screen.
    const bool open = ImGui::BeginChild(DECKS_AREA, ImVec2(0, 0), false,
                                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PopStyleVar();
    if (open) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float deck_width = deck_column_width(ImGui::GetContentRegionAvail().x, spacing);
        const auto deck = [&](std::size_t d) {
            ImGui::PushID(static_cast<int>(d));
            ui::Framed column(deck_width, DECK_FRAME);
            deck_column(app, d, context);
            const theme::Response frame = column.end(ImGui::GetID("colonne"));
            app.drop_zone(frame, d, context);
            ImGui::PopID();
        };
        deck(0);
        ImGui::SameLine(0, spacing);
        ui::Framed mixer(MIXER_COLUMN_WIDTH, MIXER_FRAME);
        app.mixer();
        mixer.end(ImGui::GetID("mixer"));
        ImGui::SameLine(0, spacing);
        deck(1);
    }
    ImGui::EndChild();
}

}  // namespace app
