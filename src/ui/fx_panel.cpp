// The effects panel of a deck: DELAY, ECHO and FLANGER side by side, each switched on by its toggle
// and dosed by its knob, with the delay time, echo repeat level or flanger sweep on a second knob.
// The controls edit a copy of the deck's settings; a changed copy replaces them and goes to the
// engine whole, once per frame.

#include "ui/fx_panel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "fx/fx.h"
#include "midi/action.h"
#include "theme/knob.h"
#include "theme/section.h"
#include "theme/toggle.h"
#include "ui/layout.h"

namespace app {

std::string beat_text(float beats) {
    if (beats == 0.125f) return "1/8";
    if (beats == 0.25f) return "1/4";
    if (beats == 0.5f) return "1/2";
    if (beats == 0.75f) return "3/4";
    return fmt::format("{}", beats);
}

namespace {

using midi::Action;

struct Column {
    const char* name;
    const char* tooltip;
    float dose_default;
};

constexpr std::array<Column, 3> COLUMNS = {{
    {"DELAY", "Répétitions nettes, calées sur le tempo", 0.5f},
    {"ECHO", "Écho à bande : chaque répétition plus sombre ; la queue continue quand on coupe", 0.5f},
    {"FLANGER", "Balayage métallique, calé sur le tempo", 0.7f},
}};

std::string percent(float v) {
    return fmt::format("{}", v * 100);
}

// The effect's own knob on `params`: delay time, echo repeat level or flanger sweep.
void own_knob(fx::FxParams& params, std::size_t effect) {
    switch (effect) {
    case 0: {
        const std::string beats = beat_text(fx::DELAY_BEATS[fx::selector_index(params.delay_time)]);
        theme::knob_with(params.delay_time, fmt::format("{} T###temps", beats), 0, 5, 2,
                         [&beats](float) { return fmt::format("Retard : {} temps", beats); });
        break;
    }
    case 1:
        theme::knob_with(params.echo_feedback, "RETOUR", 0, 0.95f, 0.6f,
                         [](float v) { return fmt::format("Retour : {} %", percent(v)); });
        break;
    default: {
        const std::string beats = beat_text(fx::FLANGER_BEATS[fx::selector_index(params.flanger_sweep)]);
        theme::knob_with(params.flanger_sweep, fmt::format("{} T###temps", beats), 0, 5, 2,
                         [&beats](float) { return fmt::format("Un balayage tous les {} temps", beats); });
        break;
    }
    }
}

}  // namespace

void App::fx_panel(std::size_t deck) {
    ImGui::PushID("effets");
    ui::space(FX_PANEL_SPACE);
    ui::separator();
    theme::section("Effets");

    fx::FxParams params = decks[deck].fx;
    const float w = (ui::region_width() - 2 * FX_COLUMN_GAP) / 3;
    const float top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float widest = std::max(window->DC.CursorMaxPos.x, left + ui::region_width());
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
        const Column& column = COLUMNS[i];
        // Each column starts at its place, even when the knobs of a narrow one run past its edge.
        if (i > 0) ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(left + static_cast<float>(i) * (w + FX_COLUMN_GAP), top));
        ImGui::PushID(static_cast<int>(i));
        ui::Region region(w);

        const theme::Response on = learnable(theme::toggle(params.on[i], column.name, w), {Action::Fx, deck, i});
        if (on.hovered) ImGui::SetTooltip("%s", column.tooltip);
        if (on.clicked) params.on[i] = !params.on[i];

        // The two knobs centred, the offset kept on a 1/32-point grid.
        const float offset = std::round(std::max((w - 2 * theme::KNOB_WIDTH) / 2, 0.0f) * 32) / 32;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
        learnable(theme::knob_with(params.amount[i], "DOSE", 0, 1, column.dose_default,
                                   [](float v) { return fmt::format("Dosage : {} %", percent(v)); }),
                  {Action::FxAmount, deck, i});
        ImGui::SameLine();
        own_knob(params, i);
        ImGui::PopStyleVar();
        ImGui::PopID();
    }
    // The row is as high as the columns, whatever their content, and no wider than the panel: the
    // knobs of columns narrower than two knobs run past their column, not past the deck's.
    window->DC.CursorMaxPos.x = widest;
    const float below = top + FX_COLUMN_HEIGHT + ImGui::GetStyle().ItemSpacing.y;
    window->DC.CursorPos.y = std::max(window->DC.CursorPos.y, below);
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, top + FX_COLUMN_HEIGHT);
    ImGui::PopID();

    // In learn mode a click chooses what to learn: the settings stay as they were.
    if (params != decks[deck].fx && !learn_mode) {
        decks[deck].fx = params;
        send(engine::Cmd::Fx{deck, params});
    }
}

}  // namespace app
