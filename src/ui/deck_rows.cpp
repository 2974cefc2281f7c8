// The lower rows of the deck controls: beat loops with halving and doubling, the manual IN / OUT
// loop and its exit, the pitch slider, pitch reset, glide, key lock, pitch range and nudge, the beat
// grid adjustments and the four hot-cue pads with their menus.
//
// While a load is under way the rows still show the previous track, which the load replaces and
// whose loops, speed and grid it resets: loops, pitch, glide and grid do nothing until the new
// track lands. Key lock and the pitch range, which the load keeps, and the nudges, which bend only
// a playing deck while held, act as ever.

#include "ui/deck_rows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "theme/draw_text.h"
#include "theme/item.h"
#include "theme/palette.h"
#include "theme/slider.h"
#include "theme/toggle.h"
#include "ui/deck_controls.h"
#include "ui/layout.h"

namespace app {

using Cmd = engine::Cmd;
using midi::Action;

double grid_wrap(double seconds, double bpm) {
    const double beat = 60 / bpm;
    const double rest = std::fmod(seconds, beat);
    if (rest >= 0) return rest;
    // A tiny negative remainder must not come back as a whole beat.
    const double up = rest + beat;
    return up < beat ? up : 0.0;
}

namespace {

constexpr float LOOP_LABEL_WIDTH = 34;
constexpr float ROW_HEIGHT = theme::TOGGLE_HEIGHT;
constexpr float PITCH_ROW_HEIGHT = 20;
constexpr float PITCH_LABEL_WIDTH = 40;
constexpr float PITCH_VALUE_ROOM = 80;  // left of the slider's end for its value text
constexpr float PITCH_SLIDER_MIN = 40;
constexpr float PITCH_ROW_INDENT = 44;
constexpr float GRID_ROW_HEIGHT = 22;
constexpr float GRID_LABEL_WIDTH = 40;
constexpr float CUE_LABEL_WIDTH = 54;
constexpr float CUE_LABEL_HEIGHT = 26;

constexpr const char* LOOP_TEXTS[] = {"½", "1", "2", "4", "8", "16"};

void tooltip(const theme::Response& response, const char* text) {
    if (response.hovered) ImGui::SetTooltip("%s", text);
}

// The row's label: `text` centred in a box of `size`.
void row_label(ui::Row& row, const char* text, ImVec2 size) {
    row.next(size.y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    theme::text_centred(*ImGui::GetWindowDrawList(), platform::Family::Proportional, ROW_LABEL_SIZE,
                        ImVec2(at.x + size.x / 2, at.y + size.y / 2), theme::WEAK, text);
}

// The toolkit's ordinary button, reported as a response. A button given its width keeps no side
// padding: in a narrow deck column it is barely wider than its text, which must stay whole. Either
// way its edges land on the nearest whole pixels (ui::WholeItem).
theme::Response button(const char* label, ImVec2 size = ImVec2(0, 0)) {
    theme::Response response;
    const bool sized = size.x > 0;
    if (!sized) size.x = ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
    const ui::WholeItem item(size.x);
    if (sized) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
    response.clicked = ImGui::Button(label, ImVec2(item.width(), size.y));
    if (sized) ImGui::PopStyleVar();
    response.id = ImGui::GetItemID();
    response.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    response.hovered = ImGui::IsItemHovered();
    response.held = ImGui::IsItemActive();
    response.secondary_clicked = response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    return response;
}

// ÷2 (factor 0.5) and ×2 (factor 2): the loop keeps its start; a loop that would last less than
// LOOP_MIN_FRAMES stays as it is.
void rescale_loop(App& app, std::size_t index, double factor) {
    Deck& deck = app.decks[index];
    if (!deck.loop_range || deck.loading) return;
    const auto [start, end] = *deck.loop_range;
    const double length = (end - start) * factor;
    if (length < LOOP_MIN_FRAMES) return;
    deck.loop_range = std::pair(start, start + length);
    if (deck.loop_beats) *deck.loop_beats *= factor;
    app.send(Cmd::Loop{index, deck.loop_range});
}

// The first beat moved to `offset` (brought within one beat) and remembered.
void move_grid(App& app, std::size_t index, double offset, double bpm) {
    app.decks[index].loaded->offset = grid_wrap(offset, bpm);
    app.remember(index);
}

void beat_loop_row(App& app, std::size_t index, const RowWidths& widths) {
    Deck& deck = app.decks[index];
    ui::Row row(ROW_HEIGHT);
    row_label(row, "LOOP", ImVec2(LOOP_LABEL_WIDTH, ROW_HEIGHT));
    for (std::size_t i = 0; i < LOOP_BEATS.size(); ++i) {
        row.next(ROW_HEIGHT);
        const bool lit = deck.loop_beats && *deck.loop_beats == LOOP_BEATS[i];
        const theme::Response loop = app.learnable(
            theme::toggle(lit, fmt::format("{}##boucle", LOOP_TEXTS[i]), widths.w3), {Action::Loop, index, i});
        if (loop.hovered) ImGui::SetTooltip("%s", fmt::format("Boucle de {} temps", LOOP_TEXTS[i]).c_str());
        if (loop.clicked) app.beat_loop(index, LOOP_BEATS[i]);
    }
    row.next(ROW_HEIGHT);
    const theme::Response halve = button("÷2##boucle", ImVec2(widths.w3, ROW_HEIGHT));
    tooltip(halve, "Boucle deux fois plus courte");
    if (halve.clicked) rescale_loop(app, index, 0.5);
    row.next(ROW_HEIGHT);
    const theme::Response twice = button("×2##boucle", ImVec2(widths.w3, ROW_HEIGHT));
    tooltip(twice, "Boucle deux fois plus longue");
    if (twice.clicked) rescale_loop(app, index, 2);
}

void manual_loop_row(App& app, std::size_t index, const RowWidths& widths) {
    Deck& deck = app.decks[index];
    const double pos = app.deck_position(index);
    ui::Row row(ROW_HEIGHT);
    row.next(ROW_HEIGHT);
    const theme::Response in =
        theme::toggle(deck.loop_in.has_value(), "IN", LOOP_LABEL_WIDTH + widths.w3 + widths.sx);
    tooltip(in, "Début de boucle libre");
    if (in.clicked && !deck.loading) deck.loop_in = pos;

    row.next(ROW_HEIGHT);
    const theme::Response out = theme::toggle(false, "OUT", 2 * widths.w3 + widths.sx);
    tooltip(out, "Fin de boucle libre : la boucle démarre");
    if (out.clicked && deck.loop_in && !deck.loading) {
        const double start = std::min(*deck.loop_in, pos);
        const double end = std::max(*deck.loop_in, pos);
        if (end - start > LOOP_MIN_FRAMES) {
            deck.loop_range = std::pair(start, end);
            deck.loop_beats.reset();
            app.send(Cmd::Loop{index, deck.loop_range});
        }
    }

    row.next(ROW_HEIGHT);
    const bool looping = deck.loop_range.has_value();
    const theme::Response exit = app.learnable(
        theme::toggle(looping, looping ? "SORTIR DE LA BOUCLE###sortie" : "pas de boucle###sortie",
                      widths.avail - 3 * widths.w3 - LOOP_LABEL_WIDTH - 4 * widths.sx),
        {Action::LoopOff, index});
    if (exit.clicked && looping) app.leave_loop(index);
}

void pitch_row(App& app, std::size_t index) {
    Deck& deck = app.decks[index];
    ui::Row row(PITCH_ROW_HEIGHT);
    row_label(row, "PITCH", ImVec2(PITCH_LABEL_WIDTH, PITCH_ROW_HEIGHT));
    row.next(PITCH_ROW_HEIGHT);
    const double range = 100 * PITCH_RANGES[deck.pitch_range];
    // The slider shows the pitch held inside the range; the pitch itself changes only when moved.
    auto value = static_cast<float>(std::clamp(deck.pitch * 100, -range, range));
    const float width = std::max(ImGui::GetContentRegionAvail().x - PITCH_VALUE_ROOM, PITCH_SLIDER_MIN);
    theme::Response slider = theme::slider("##pitch", value, static_cast<float>(-range), static_cast<float>(range),
                                           ImVec2(width, PITCH_ROW_HEIGHT), theme::Axis::Horizontal);
    slider.drag_only = true;
    slider = app.learnable(slider, {Action::Pitch, index});
    // The secondary button opens the MIDI menu and never moves the pitch.
    const bool secondary = ImGui::IsMouseDown(ImGuiMouseButton_Right) || ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (slider.changed && !secondary) app.set_pitch(index, value / 100.0);
    row.label(fmt::format("{:+.2f} %", value), platform::DEFAULT_FONT_SIZE, theme::TEXT);
}

void glide_menu(App& app, std::size_t index) {
    Deck& deck = app.decks[index];
    for (const float seconds : GLIDE_SECONDS) {
        if (ImGui::Selectable(fmt::format("{} s", seconds).c_str(), deck.glide_secs == seconds)) {
            deck.glide_secs = seconds;
        }
    }
    ImGui::Separator();
    app.midi_items({Action::PitchGlide, index});
}

// Widths of row 6, points: the indent, "0", the glide, KEY, the range box and the two nudges.
struct SpeedWidths {
    float indent = PITCH_ROW_INDENT;
    float zero = 24;
    float glide = 58;
    float key = 40;
    float range = 44;
    float nudge = 34;
};

// Row 6's widths when the row would not fit in `avail` (a narrow deck column): the indent gives way
// first, then the controls all narrow alike.
SpeedWidths speed_widths(float avail, float sx) {
    SpeedWidths w;
    const float controls = w.zero + w.glide + w.key + w.range + 2 * w.nudge;
    const float room = std::max(avail - 6 * sx, 0.0f);
    w.indent = std::clamp(room - controls, 0.0f, w.indent);
    const float scale = std::min(1.0f, room / controls);
    if (scale < 1) {
        for (float* width : {&w.zero, &w.glide, &w.key, &w.range, &w.nudge}) *width *= scale;
    }
    return w;
}

void speed_row(App& app, std::size_t index) {
    Deck& deck = app.decks[index];
    const SpeedWidths w = speed_widths(ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x);
    ui::Row row(ROW_HEIGHT);
    row.next(SMALL_BUTTON_HEIGHT);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + w.indent);
    const theme::Response zero =
        app.learnable(button("0", ImVec2(w.zero, SMALL_BUTTON_HEIGHT)), {Action::PitchZero, index});
    tooltip(zero, "Vitesse normale tout de suite");
    if (zero.clicked) app.set_pitch(index, 0.0);

    row.next(SMALL_BUTTON_HEIGHT);
    const theme::Response glide =
        app.learn_select(theme::icon_toggle(deck.gliding, theme::ICON_GLIDE,
                                            fmt::format("0·{}s###glide", deck.glide_secs), ImVec2(w.glide, SMALL_BUTTON_HEIGHT)),
                         {Action::PitchGlide, index});
    tooltip(glide, "Retour progressif à la vitesse normale — clic droit : durée");
    if (glide.clicked) app.glide(index);
    if (glide.secondary_clicked) ImGui::OpenPopup("durée");
    if (ImGui::BeginPopup("durée")) {
        glide_menu(app, index);
        ImGui::EndPopup();
    }

    row.next(ROW_HEIGHT);
    const theme::Response key = app.learnable(theme::toggle(deck.keylock, "KEY", w.key), {Action::KeyLock, index});
    tooltip(key, "Key lock : le tempo change sans changer la tonalité");
    if (key.clicked) app.set_keylock(index, !deck.keylock);

    row.next(ImGui::GetFrameHeight());
    ImGui::PushID("range");
    const auto percent = [](std::size_t range) { return static_cast<int>(std::lround(PITCH_RANGES[range] * 100)); };
    bool open = false;
    {
        const ui::WholeItem item(w.range);
        ImGui::SetNextItemWidth(item.width());
        open = ImGui::BeginCombo("##range", fmt::format("±{}", percent(deck.pitch_range)).c_str(),
                                 ImGuiComboFlags_NoArrowButton);
    }
    if (open) {
        for (std::size_t range = 0; range < PITCH_RANGES.size(); ++range) {
            if (ImGui::Selectable(fmt::format("±{} %", percent(range)).c_str(), deck.pitch_range == range)) {
                deck.pitch_range = range;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();

    row.next(SMALL_BUTTON_HEIGHT);
    const theme::Response slower = app.learnable(
        theme::icon_toggle(false, theme::ICON_SLOWER, "##nudge-", ImVec2(w.nudge, SMALL_BUTTON_HEIGHT)),
        {Action::NudgeMinus, index});
    tooltip(slower, "Nudge : maintenir pour freiner");
    row.next(SMALL_BUTTON_HEIGHT);
    const theme::Response faster = app.learnable(
        theme::icon_toggle(false, theme::ICON_FASTER, "##nudge+", ImVec2(w.nudge, SMALL_BUTTON_HEIGHT)),
        {Action::NudgePlus, index});
    tooltip(faster, "Nudge : maintenir pour pousser");
    deck.button_nudge = slower.held ? -BUTTON_NUDGE : faster.held ? BUTTON_NUDGE : 0.0;
}

void grid_row(App& app, std::size_t index) {
    Deck& deck = app.decks[index];
    // The grid of a loading deck is the previous track's: nothing moves it.
    const std::optional<double> bpm = deck.loading ? std::nullopt : known_bpm(deck);
    ui::Row row(GRID_ROW_HEIGHT);
    row_label(row, "GRILLE", ImVec2(GRID_LABEL_WIDTH, GRID_ROW_HEIGHT));

    row.next(GRID_ROW_HEIGHT);
    const theme::Response back =
        theme::icon_toggle(false, theme::ICON_REVERSE, "##grille-", ImVec2(26, GRID_ROW_HEIGHT));
    tooltip(back, "Décale la grille de 5 ms vers le début du morceau");
    if (back.clicked && bpm) move_grid(app, index, deck.loaded->offset - GRID_STEP, *bpm);
    row.next(GRID_ROW_HEIGHT);
    const theme::Response forward =
        theme::icon_toggle(false, theme::ICON_PLAY, "##grille+", ImVec2(26, GRID_ROW_HEIGHT));
    tooltip(forward, "Décale la grille de 5 ms vers la fin du morceau");
    if (forward.clicked && bpm) move_grid(app, index, deck.loaded->offset + GRID_STEP, *bpm);

    const bool loaded = deck.loaded.has_value();
    const char* here = "1er temps ici";
    const float here_width = ImGui::CalcTextSize(here).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::BeginDisabled(!loaded || deck.loading);
    row.next(ImGui::GetFrameHeight());
    double tempo = loaded && deck.loaded->bpm ? *deck.loaded->bpm : 0.0;
    const double lowest = 0;
    bool changed = false;
    {
        const ui::WholeItem item(
            std::max(ImGui::GetContentRegionAvail().x - here_width - ImGui::GetStyle().ItemSpacing.x, 1.0f));
        ImGui::SetNextItemWidth(item.width());
        changed = ImGui::DragScalar("##tempo", ImGuiDataType_Double, &tempo, 0.01f, &lowest, &TEMPO_MAX, "%.2f bpm",
                                    ImGuiSliderFlags_AlwaysClamp);
    }
    // A typed value is remembered at once. A drag changes the tempo at every frame but rewrites the
    // analysis memory (the whole file) only once, when it ends: until then the window's state
    // storage holds, under the field's id, that a dragged tempo is still to be remembered.
    const ImGuiID field = ImGui::GetItemID();
    const bool typing = ImGui::TempInputIsActive(field);
    const bool active = ImGui::IsItemActive();
    ImGuiStorage& unsaved = *ImGui::GetStateStorage();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("Tempo exact du morceau : glisser ou taper la valeur");
    }
    if (changed && loaded && !deck.loading && tempo >= TEMPO_MIN) {
        const double taken = std::clamp(tempo, TEMPO_MIN, TEMPO_MAX);
        deck.loaded->bpm = taken;
        deck.loaded->offset = grid_wrap(deck.loaded->offset, taken);
        if (typing) app.remember(index);
        else unsaved.SetBool(field, true);
    }
    if (!active && unsaved.GetBool(field)) {
        unsaved.SetBool(field, false);
        app.remember(index);
    }
    row.next(ImGui::GetFrameHeight());
    const theme::Response first = button(here);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("Le premier temps de la grille tombe ici (à l'arrêt, sur une attaque)");
    }
    if (first.clicked && bpm) {
        move_grid(app, index, app.deck_position(index) / deck.loaded->audio->rate, *bpm);
    }
    ImGui::EndDisabled();
}

void pad_menu(App& app, std::size_t index, std::size_t n) {
    Deck& deck = app.decks[index];
    // While the deck loads the pads hold the coming file's cues, which the memory cannot take yet.
    if (deck.hot_cues[n] && !deck.loading) {
        if (ImGui::Button("Effacer ce repère")) {
            deck.hot_cues[n].reset();
            app.remember(index);
            ImGui::CloseCurrentPopup();
        }
        ImGui::Separator();
    }
    app.midi_items({Action::HotCue, index, n});
}

void hot_cue_row(App& app, std::size_t index) {
    Deck& deck = app.decks[index];
    ui::Row row(ROW_HEIGHT);
    row_label(row, "HOT CUE", ImVec2(CUE_LABEL_WIDTH, CUE_LABEL_HEIGHT));
    row.next(ROW_HEIGHT);
    const float width = (ImGui::GetContentRegionAvail().x - 3 * ImGui::GetStyle().ItemSpacing.x) / 4;
    for (std::size_t n = 0; n < deck.hot_cues.size(); ++n) {
        if (n > 0) row.next(ROW_HEIGHT);
        ImGui::PushID(static_cast<int>(n));
        const std::optional<double>& cue = deck.hot_cues[n];
        const std::string text =
            cue ? fmt::format("{} · {}###pad", n + 1, minutes_seconds(*cue)) : fmt::format("{}###pad", n + 1);
        const theme::Response pad =
            app.learn_select(theme::toggle(cue.has_value(), text, width), {Action::HotCue, index, n});
        tooltip(pad, cue ? "Saute à ce repère — clic droit : effacer, MIDI" : "Pose un repère ici — clic droit : MIDI");
        if (pad.clicked) app.hot_cue(index, n);
        if (pad.secondary_clicked) ImGui::OpenPopup("repère");
        if (ImGui::BeginPopup("repère")) {
            pad_menu(app, index, n);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

}  // namespace

void loop_rows(App& app, std::size_t index, const RowWidths& widths) {
    beat_loop_row(app, index, widths);
    manual_loop_row(app, index, widths);
}

void pitch_grid_cue_rows(App& app, std::size_t index) {
    pitch_row(app, index);
    speed_row(app, index);
    grid_row(app, index);
    hot_cue_row(app, index);
}

}  // namespace app
