// The mixer column between the decks: a channel strip per deck (pre-listen, EQ, fader, meter), the
// crossfader with its jump buttons, the master with its level, "Caler la suivante", and the
// headphone and input blocks. Every control writes its field first, then sends the matching command.

#include <cmath>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/hbar.h"
#include "midi/action.h"
#include "theme/draw_text.h"
#include "theme/knob.h"
#include "theme/meter.h"
#include "theme/palette.h"
#include "theme/section.h"
#include "theme/slider.h"
#include "theme/toggle.h"
#include "ui/layout.h"
#include "ui/mixer_strip.h"

namespace app {
namespace {

using Cmd = engine::Cmd;
using midi::Action;

// A slider's change counts only when the secondary button is neither down nor released in this
// frame: a secondary click opens the control's MIDI menu and must not move the value.
bool slider_moved(const theme::Response& response) {
    // The right-button checks cover both the frames in which the button is held and the one frame
    // in which it is let go, so a secondary click never moves the value, even though `changed`
    // reports it.
    return response.changed && !ImGui::IsMouseDown(ImGuiMouseButton_Right) &&
           !ImGui::IsMouseReleased(ImGuiMouseButton_Right);
}

// The text goes through "%s", so a percent sign in it is printed as it stands rather than read as
// a format.
void tooltip(const theme::Response& response, const char* text) {
    if (response.hovered) ImGui::SetTooltip("%s", text);
}

// A label centred in the current region.
void centred_label(std::string_view text, float size, ImU32 colour) {
    // The width is measured at the same size the label is drawn at, so the cursor can be moved to
    // centre it before drawing.
    ui::centre_next(theme::text_size(platform::Family::Proportional, size, text).x);
    ui::label(text, size, colour);
}

// Without an engine the meter reads 0, i.e. silent.
float meter_level(const App& app, std::size_t deck) {
    return app.engine ? (*app.engine->decks)[deck].level() : 0.0f;
}

// `d` is 0 for deck A and 1 for deck B. PushID keeps the two strips' widgets apart, since both use
// the same labels ("CASQUE", "##volume").
void channel_strip(App& app, std::size_t d) {
    Deck& deck = app.decks[d];
    ImGui::PushID(static_cast<int>(d));
    centred_label(d == 0 ? "A" : "B", platform::DEFAULT_FONT_SIZE, theme::HOT);

    ui::centre_next(PFL_WIDTH);
    const theme::Response pfl = app.learnable(theme::toggle(deck.pfl, "CASQUE", PFL_WIDTH), {Action::Pfl, d});
    tooltip(pfl, "Pré-écoute de la platine au casque (avant le fader)");
    // The field is flipped first, then the command carries its new value.
    if (pfl.clicked) {
        deck.pfl = !deck.pfl;
        app.send(Cmd::Pfl{d, deck.pfl});
    }

    // The three knobs edit a copy; one command carries all three gains.
    std::array<float, 3> eq = deck.eq;
    // The knobs edit a copy, so `deck.eq` stays untouched unless a knob changed. When one did, a
    // single Cmd::Eq sends all three gains together.
    bool eq_changed = false;
    // The bands are drawn from top to bottom as index 2, 1 and 0 (treble, mid, bass), each knob
    // with 0 dB as its last argument.
    for (const auto& [band, name] : {std::pair{std::size_t{2}, "AIGUS"}, std::pair{std::size_t{1}, "MÉDIUMS"},
                                     std::pair{std::size_t{0}, "GRAVES"}}) {
        ui::centre_next(theme::KNOB_WIDTH);
        const theme::Response knob =
            app.learnable(theme::knob(eq[band], name, EQ_MIN_DB, EQ_MAX_DB, 0), {Action::Eq, d, band});
        // `|=` means any one knob changing is enough to send the command.
        eq_changed |= knob.changed;
    }
    if (eq_changed) {
        deck.eq = eq;
        app.send(Cmd::Eq{d, eq});
    }

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The fader and the meter share one line through SameLine, so the centred width is both widths
    // plus the spacing between them.
    ui::centre_next(FADER_WIDTH + spacing + theme::VU_WIDTH);
    float volume = deck.volume;
    const theme::Response fader =
        app.learnable(theme::slider("##volume", volume, 0, 1, ImVec2(FADER_WIDTH, FADER_LENGTH), theme::Axis::Vertical),
                      {Action::Volume, d});
    if (slider_moved(fader)) {
        deck.volume = volume;
        app.send(Cmd::Volume{d, volume});
    }
    ImGui::SameLine();
    theme::vu(meter_level(app, d), FADER_LENGTH);
    ImGui::PopID();
}

// Shared by the crossfader slider and the three jump buttons.
void set_crossfader(App& app, float position) {
    app.crossfader = position;
    app.send(Cmd::Crossfader{position});
}

void master_block(App& app) {
    const float width = ui::region_width();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    centred_label("A  ‹  CROSSFADER  ›  B", SMALL_LABEL, theme::WEAK);
    const float crossfader_width = width - CROSSFADER_MARGIN;
    ui::centre_next(crossfader_width);
    float crossfader = app.crossfader;
    const theme::Response slider =
        app.learnable(theme::slider("##crossfader", crossfader, 0, 1, ImVec2(crossfader_width, ImGui::GetFrameHeight()),
                                    theme::Axis::Horizontal),
                      Action::Crossfader);
    if (slider_moved(slider)) set_crossfader(app, crossfader);

    // Three buttons with two gaps between them.
    ui::centre_next(3 * JUMP_BUTTON.x + 2 * spacing);
    for (const auto& [text, position, action] :
         {std::tuple{"A", 0.0f, Action::CrossA}, std::tuple{"½", 0.5f, Action::CrossMid},
          std::tuple{"B", 1.0f, Action::CrossB}}) {
        // A starts the row, and ½ and B (positions above 0) follow it on the same line.
        if (position > 0) ImGui::SameLine();
        const bool clicked = ImGui::Button(text, JUMP_BUTTON);
        // The plain button's click is wrapped into a response, so it goes through `learnable` with
        // its action like the other controls.
        if (app.learnable(ui::item_response(clicked), action).clicked) set_crossfader(app, position);
    }

    ui::space(BLOCK_GAP);
    centred_label("MASTER", SMALL_LABEL, theme::WEAK);
    const float master_width = width - MASTER_MARGIN;
    ui::centre_next(master_width);
    float master = app.master;
    const theme::Response master_slider =
        app.learnable(theme::slider("##master", master, 0, MASTER_MAX, ImVec2(master_width, ImGui::GetFrameHeight()),
                                    theme::Axis::Horizontal),
                      Action::Master);
    if (slider_moved(master_slider)) {
        app.master = master;
        app.send(Cmd::Master{master});
    }
    ui::centre_next(width - HBAR_MARGIN);
    // Without an engine the bar shows 0.
    hbar(app.engine ? engine::load_level(*app.engine->master_level) : 0.0f, width - HBAR_MARGIN);

    ui::space(BLOCK_GAP);
    const char* auto_match = "Caler la suivante";
    const ImGuiStyle& style = ImGui::GetStyle();
    // The checkbox's width is its square box (frame height), the inner spacing, and the text
    // width.
    ui::centre_next(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(auto_match).x);
    // The checkbox writes `app.auto_match` directly; unlike the other controls, no command is sent
    // here.
    ImGui::Checkbox(auto_match, &app.auto_match);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "Le morceau chargé sur la platine libre prend le tempo de celui qui joue, attend sur son "
            "premier temps et part en phase");
    }
}

// For example, v = 0.25 gives "75 % pré-écoute, 25 % master".
std::string mix_text(float v) {
    return fmt::format("Casque : {} % pré-écoute, {} % master", (1 - v) * 100, v * 100);
}

std::string volume_text(float v) {
    return fmt::format("Volume casque : {} %", v * 100);
}

// `routed` only colours the label and adds the hint line; unlike the input block, the knobs stay
// enabled without a headphone output.
void headphone_block(App& app, bool routed) {
    centred_label("CASQUE", SMALL_LABEL, routed ? theme::HOT : theme::WEAK);
    ui::centre_next(2 * theme::KNOB_WIDTH);
    // Horizontal item spacing is zeroed so the two knobs span exactly 2 × KNOB_WIDTH, which is the
    // width centred above.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    float mix = app.cue_mix;
    const theme::Response mix_knob = app.learnable(theme::knob_with(mix, "MIX", 0, 1, 0.5f, mix_text), Action::CueMix);
    if (mix_knob.changed) {
        app.cue_mix = mix;
        app.send(Cmd::CueMix{mix});
    }
    ImGui::SameLine();
    float volume = app.cue_volume;
    const theme::Response volume_knob =
        app.learnable(theme::knob_with(volume, "VOL.", 0, 1, 0.8f, volume_text), Action::CueVolume);
    if (volume_knob.changed) {
        app.cue_volume = volume;
        app.send(Cmd::CueVolume{volume});
    }
    ImGui::PopStyleVar();
    if (!routed) centred_label(SET_IN_SOUND, HINT_SIZE, theme::WEAK);
}

void input_block(App& app, bool routed) {
    // The whole block is greyed out and inert when the engine has no input configured.
    ImGui::BeginDisabled(!routed);
    ui::centre_next(PFL_WIDTH);
    const theme::Response input = theme::toggle(app.input_to_master, "ENTRÉE", PFL_WIDTH);
    tooltip(input, "Micro ou ligne dans le master (et l'enregistrement)");
    if (input.clicked) {
        app.input_to_master = !app.input_to_master;
        app.send(Cmd::Input{app.input_to_master, app.input_gain});
    }
    ui::centre_next(theme::KNOB_WIDTH + ImGui::GetStyle().ItemSpacing.x + theme::VU_WIDTH);
    // The gain is stored as a linear factor but edited in dB. The floor at MIN_INPUT_GAIN keeps
    // log10 away from 0 (−∞). For example, a gain of 1 gives 0 dB, and 0.5 gives about −6.0 dB.
    float db = 20 * std::log10(std::max(app.input_gain, MIN_INPUT_GAIN));
    const theme::Response gain = theme::knob_with(db, "GAIN", INPUT_MIN_DB, INPUT_MAX_DB, 0,
                                                  [](float v) { return fmt::format("Gain d'entrée : {:.1f} dB", v); });
    if (gain.changed) {
        // This converts back to linear: −6 dB gives 10^(−0.3) ≈ 0.501.
        app.input_gain = std::pow(10.0f, db / 20);
        // As with the toggle, the command carries both the routing flag and the gain, so each
        // change resends the pair.
        app.send(Cmd::Input{app.input_to_master, app.input_gain});
    }
    ImGui::SameLine();
    theme::vu(app.engine ? engine::load_level(*app.engine->input_level) : 0.0f, INPUT_METER_HEIGHT);
    ImGui::EndDisabled();
    if (!routed) centred_label(SET_IN_SOUND, HINT_SIZE, theme::WEAK);
}

}  // namespace

void App::mixer() {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The heading is centred on the width of its upper-cased text at size 11.
    ui::centre_next(theme::text_size(platform::Family::Proportional, 11, theme::upper("Mixer")).x);
    theme::section("Mixer");

    // Two equal columns with one item spacing between them.
    const float half = (ui::region_width() - spacing) / 2;
    for (std::size_t d : {0, 1}) {
        if (d == 1) ImGui::SameLine(0, spacing);
        // Each strip is laid out in a region half the width, scoped to its loop iteration.
        ui::Region strip(half);
        channel_strip(*this, d);
    }

    ui::space(BLOCK_GAP);
    master_block(*this);

    ui::space(SEPARATOR_GAP);
    ui::separator();

    // The headphone and input blocks count as routed only when an engine exists and its config
    // holds that output or input.
    const bool headphones = engine && engine->config.cue.has_value();
    const bool input = engine && engine->config.input.has_value();
    {
        ui::Region left(half);
        headphone_block(*this, headphones);
    }
    ImGui::SameLine(0, spacing);
    ui::Region right(half);
    input_block(*this, input);
}

}  // namespace app
