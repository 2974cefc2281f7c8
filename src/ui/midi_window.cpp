// The MIDI window: a connection line, a row of controls, a help line, the last message, then a
// scrolled grid of every learnable action under the heading of its deck or of the mixer, with its
// binding and its learn and forget buttons. Learning itself happens in the frame's MIDI input
// step: the lit toggle stays lit until a controller message binds its action.

#include "ui/midi_window.h"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "config/settings.h"
#include "config/settings_keys.h"
#include "midi/midi.h"
#include "platform/window/fonts.h"
#include "theme/palette.h"
#include "theme/toggle.h"

namespace app {
namespace {

using midi::Action;

constexpr const char* LEARN = "Apprendre";
constexpr const char* LEARNING = "Bouge une commande…";
constexpr const char* HELP = "Clique « Apprendre », puis bouge le bouton, le fader ou la jog du contrôleur.";
constexpr const char* NONE = "—";

// The grid's heading for the group of `action`.
const char* group_heading(const Action& action) {
    if (!action.deck_bound()) return "Mixer et bibliothèque";
    return action.deck() == 0 ? "Platine A" : "Platine B";
}

// The grid's rows: a heading each time the group changes, then the actions of that group.
struct Row {
    const char* heading = nullptr;  // a heading row; else an action row
    Action action = Action::Play;
};

const std::vector<Row>& grid_rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        const char* group = nullptr;
        for (const Action& action : Action::all()) {
            const char* heading = group_heading(action);
            if (heading != group) out.push_back({heading, action});
            group = heading;
            out.push_back({nullptr, action});
        }
        return out;
    }();
    return rows;
}

void small_text(ImU32 colour, const std::string& text) {
    ImGui::PushFont(platform::font(platform::Family::Proportional, MIDI_SMALL_SIZE));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Moves the cursor down so that a line of the current font sits in the middle of a row `height` high.
void centre_line(float height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (height - ImGui::GetTextLineHeight()) / 2);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// One action row: label, binding, learn toggle and, when bound, the forget button.
void action_row(App& app, const Action& action, int id) {
    ImGui::PushID(id);
    ImGui::TableNextColumn();
    centre_line(theme::TOGGLE_HEIGHT);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT);
    ImGui::TextUnformatted(action.label().c_str());
    ImGui::PopStyleColor();

    ImGui::TableNextColumn();
    ImGui::PushFont(platform::font(platform::Family::Proportional, MIDI_SMALL_SIZE));
    centre_line(theme::TOGGLE_HEIGHT);
    const bool bound = app.midi.binding(action).has_value();
    ImGui::PushStyleColor(ImGuiCol_Text, bound ? theme::TEXT : theme::WEAK);
    ImGui::TextUnformatted(binding_text(app.midi, action).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();

    ImGui::TableNextColumn();
    const bool lit = app.midi.learn == action;
    if (theme::toggle(lit, lit ? LEARNING : LEARN, MIDI_LEARN_WIDTH).clicked) {
        if (lit) {
            app.midi.learn.reset();
        } else {
            app.midi.learn = action;
        }
    }
    if (bound) {
        ImGui::SameLine();
        if (ImGui::Button("✕", ImVec2(theme::TOGGLE_HEIGHT, theme::TOGGLE_HEIGHT))) app.midi.forget(action);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Oublier");
    }
    ImGui::PopID();
}

void heading_row(const char* heading) {
    ImGui::TableNextColumn();
    centre_line(theme::TOGGLE_HEIGHT);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::HOT);
    ImGui::TextUnformatted(heading);
    ImGui::PopStyleColor();
}

// The widths of the grid's first two columns: the widest label or heading, the widest binding.
struct ColumnWidths {
    float label = 0;
    float binding = 0;
};

ColumnWidths column_widths() {
    // Measured once per font: the grid draws only the rows in view, so it cannot fit its columns to
    // what it drew.
    static const ImFont* measured = nullptr;
    static ColumnWidths widths;
    if (measured == ImGui::GetFont()) return widths;
    measured = ImGui::GetFont();
    widths = {};
    for (const Row& row : grid_rows()) {
        const std::string text = row.heading != nullptr ? row.heading : row.action.label();
        widths.label = std::max(widths.label, ImGui::CalcTextSize(text.c_str()).x);
    }
    ImGui::PushFont(platform::font(platform::Family::Proportional, MIDI_SMALL_SIZE));
    for (const std::string& text : {midi::describe(midi::Binding::NOTE, 15, 127), midi::describe(midi::Binding::CONTROL, 15, 127),
                                    midi::describe(midi::Binding::PITCH_BEND, 15, 0)}) {
        widths.binding = std::max(widths.binding, ImGui::CalcTextSize(text.c_str()).x);
    }
    ImGui::PopFont();
    return widths;
}

// The grid of every action, in a scrolled area filling the rest of the window. Only the rows in
// view are drawn.
void grid(App& app) {
    ImGui::BeginChild("##actions", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(MIDI_COLUMN_SPACING / 2, MIDI_ROW_SPACING / 2));
    if (ImGui::BeginTable("midi", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg | ImGuiTableFlags_NoPadOuterX)) {
        const ColumnWidths widths = column_widths();
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, widths.label);
        ImGui::TableSetupColumn("binding", ImGuiTableColumnFlags_WidthFixed, widths.binding);
        ImGui::TableSetupColumn("learn", ImGuiTableColumnFlags_WidthFixed,
                                MIDI_LEARN_WIDTH + ImGui::GetStyle().ItemSpacing.x + theme::TOGGLE_HEIGHT);
        const std::vector<Row>& rows = grid_rows();
        // Every row is as high as a toggle, so the clipper knows where each one lies.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), theme::TOGGLE_HEIGHT + MIDI_ROW_SPACING);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                ImGui::TableNextRow(ImGuiTableRowFlags_None, theme::TOGGLE_HEIGHT);
                const Row& row = rows[static_cast<std::size_t>(i)];
                if (row.heading != nullptr) {
                    heading_row(row.heading);
                } else {
                    action_row(app, row.action, i);
                }
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// Everything above the grid. Return: whether "Actualiser" was clicked.
bool header(App& app) {
    if (app.midi.port_names.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::HOT);
        ImGui::TextUnformatted("Aucun contrôleur MIDI branché.");
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT);
        ImGui::TextUnformatted(fmt::format("Branché : {}", joined(app.midi.port_names)).c_str());
    }
    ImGui::PopStyleColor();

    const bool reopen = ImGui::Button("Actualiser");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Après avoir branché un contrôleur");
    ImGui::SameLine();
    if (ImGui::Button("Fichier…")) ImGui::OpenPopup("fichier midi");
    if (ImGui::BeginPopup("fichier midi")) {
        app.midi_file_buttons();
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    bool faster = app.pitch_up_faster;
    if (ImGui::Checkbox("Fader de pitch : vers le haut = plus vite", &faster)) {
        app.pitch_up_faster = faster;
        app.settings.write(config::KEY_MIDI_PITCH, faster ? MIDI_PITCH_UP_FASTER : MIDI_PITCH_UP_SLOWER);
    }

    small_text(theme::WEAK, HELP);
    small_text(theme::WEAK, fmt::format("Reçu : {}", app.midi.last_message.value_or(NONE)));
    ImGui::Separator();
    return reopen;
}

}  // namespace

std::string binding_text(const midi::Midi& midi, const midi::Action& action) {
    const std::optional<midi::Binding> binding = midi.binding(action);
    if (!binding) return NONE;
    return midi::describe(binding->kind, binding->channel, binding->number);
}

void midi_window(App& app, platform::Context& context) {
    if (!app.midi_window_open) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(MIDI_WINDOW_WIDTH, MIDI_WINDOW_HEIGHT), ImGuiCond_FirstUseEver);
    bool open = true;
    bool reopen = false;
    if (ImGui::Begin(MIDI_WINDOW, &open, ImGuiWindowFlags_NoCollapse)) {
        reopen = header(app);
        grid(app);
    }
    ImGui::End();

    if (reopen) app.midi.reconnect(context.repainter());
    if (!open) {
        app.midi_window_open = false;
        app.midi.learn.reset();
    }
}

}  // namespace app
