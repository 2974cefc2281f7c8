// The deck controls under the waveform: the overview strip of the whole track (click or drag to
// seek), the time row, the tempo and key row with the ÷2 / ×2 tempo correction, and the transport
// row (CUE, play / pause, REVERSE, A/R, SYNC). The loop, pitch, grid and hot-cue rows follow them.

#include "ui/deck_controls.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "key/camelot.h"
#include "key/key_names.h"
#include "midi/action.h"
#include "theme/palette.h"
#include "theme/toggle.h"
#include "ui/deck_rows.h"
#include "ui/layout.h"

namespace app {

using Cmd = engine::Cmd;
using midi::Action;

// w2 fits the transport row, whose five buttons are 1, 1.2, 1.9, 1.4 and 1.2 units wide, 6.7 in
// all, with four spacings between them. w3 splits what remains after 34 points and eight spacings
// into eight units. With avail 300 and sx 8: w2 = 268 / 6.7 = 40 and w3 = 202 / 8 = 25.25.
RowWidths row_widths(float avail, float sx) {
    return RowWidths{sx, avail, (avail - 4 * sx) / 6.7f, (avail - 8 * sx - 34) * 0.125f};
}

std::string minutes_seconds(double seconds) {
    // Negative times clamp to zero, and both parts truncate, so 125.7 s reads "2:05".
    const double t = std::max(seconds, 0.0);
    const auto minutes = static_cast<long long>(t / 60);
    const auto rest = static_cast<long long>(std::fmod(t, 60.0));
    return fmt::format("{}:{:02}", minutes, rest);
}

DeckTimes deck_times(const Deck& deck, double position) {
    if (!deck.loaded || !deck.loaded->audio) return {};
    const auto& audio = *deck.loaded->audio;
    const double rate = audio.rate;
    // Position is in frames. The frames left are divided by the playback speed 1 + pitch: at 44100
    // Hz with 441000 frames and position 88200, elapsed is 2 s and remaining 8 s, or 6.4 s at
    // pitch +0.25.
    return DeckTimes{position / rate, (static_cast<double>(audio.frames) - position) / rate / (1 + deck.pitch)};
}

void correct_tempo(Deck& deck, double factor) {
    LoadedTrack& track = *deck.loaded;
    const double bpm = *track.bpm * factor;
    track.bpm = bpm;
    // fmod keeps the offset's sign: 87 BPM doubled is 174, a beat of about 0.345 s, so an offset
    // of 0.5 s becomes about 0.155 s.
    track.offset = std::fmod(track.offset, 60 / bpm);
}

std::optional<KeyLabel> key_label(const Deck& deck, const Deck& other) {
    if (!deck.loaded || !deck.loaded->key) return std::nullopt;
    KeyLabel label{key::camelot(*deck.loaded->key), false};
    // compatible stays false unless the other deck also has a track with a known key.
    if (other.loaded && other.loaded->key) label.compatible = key::compatible(*deck.loaded->key, *other.loaded->key);
    return label;
}

namespace {

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The largest peak of the waveform points in [first, end), NaN ignored.
float peak_of(const std::vector<analysis::WaveformPoint>& points, std::size_t first, std::size_t end) {
    // Starting at 0, an empty range gives 0; only element 0 of each point is read.
    float peak = 0;
    for (std::size_t k = first; k < end; ++k) {
        if (points[k][0] > peak) peak = points[k][0];
    }
    return peak;
}

void overview_strip(App& app, std::size_t index, double position) {
    const Deck& deck = app.decks[index];
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect strip(origin, ImVec2(origin.x + width, origin.y + OVERVIEW_HEIGHT));
    // The button is submitted before drawing, so a click or drag on the strip is known in this
    // frame; its width is kept at least 1 because the toolkit rejects a zero-width invisible
    // button.
    const bool clicked = ImGui::InvisibleButton("aperçu", ImVec2(std::max(width, 1.0f), OVERVIEW_HEIGHT));
    const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);

    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PushClipRect(strip.Min, strip.Max, true);
    list.AddRectFilled(strip.Min, strip.Max, theme::EXTREME);
    // Without audio only the empty background is shown, and clicks seek nothing.
    if (!deck.loaded || !deck.loaded->audio) {
        list.PopClipRect();
        return;
    }
    const LoadedTrack& track = *deck.loaded;
    // n is at least 1, so the divisions below and n - 1 stay valid on an empty waveform; the later
    // clamp to points then gives an empty range and a flat column.
    const std::size_t n = std::max<std::size_t>(track.waveform.size(), 1);
    const auto cols = static_cast<std::size_t>(std::max(width, 1.0f));
    const double frames = std::max<double>(static_cast<double>(track.audio->frames), 1);
    const double played = position / frames;
    const float mid = (strip.Min.y + strip.Max.y) * 0.5f;
    const std::size_t points = track.waveform.size();
    for (std::size_t i = 0; i < cols; ++i) {
        // Column i covers points [i·n/cols, (i+1)·n/cols). With n = 1000 and cols = 250, column 1
        // takes points 4 to 7; with n = 100 and cols = 400, column 5 has a = b = 1, so end becomes
        // 2 and it still shows one point.
        const std::size_t a = std::min(n - 1, i * n / cols);
        const std::size_t b = (i + 1) * n / cols;
        const std::size_t end = b > a ? std::min(b, n) : a + 1;
        const float h = OVERVIEW_PEAK_SCALE * peak_of(track.waveform, std::min(a, points), std::min(end, points));
        const float x = strip.Min.x + static_cast<float>(i) + 0.5f;
        // Columns left of the playhead are drawn dark, the rest in the accent colour.
        const bool behind = played > static_cast<double>(i) / static_cast<double>(cols);
        list.AddLine(ImVec2(x, mid - h), ImVec2(x, mid + h), behind ? theme::DARK : theme::ACCENT, 1);
    }
    const auto x_of = [&](double share) { return strip.Min.x + static_cast<float>(share) * width; };
    if (deck.loop_range) {
        const float x0 = x_of(deck.loop_range->first / frames);
        // At least 2 pixels wide, so a very short loop still shows.
        const float x1 = std::max(x_of(deck.loop_range->second / frames), x0 + 2);
        list.AddRectFilled(ImVec2(x0, strip.Min.y), ImVec2(x1, strip.Max.y), OVERVIEW_LOOP);
    }
    for (const auto& cue : deck.hot_cues) {
        if (!cue) continue;
        // Hot cues are in seconds, turned into frames by the sample rate; the CUE point and the
        // loop bounds are already in frames.
        const float x = x_of(*cue * track.audio->rate / frames);
        list.AddLine(ImVec2(x, strip.Min.y), ImVec2(x, strip.Max.y), OVERVIEW_HOT_CUE, 1);
    }
    const float cue_x = x_of(deck.cue_point / frames);
    list.AddLine(ImVec2(cue_x, strip.Min.y), ImVec2(cue_x, strip.Max.y), OVERVIEW_CUE, 1);
    const float head = x_of(played);
    list.AddLine(ImVec2(head, strip.Min.y), ImVec2(head, strip.Max.y), theme::WHITE, 2);
    list.PopClipRect();

    // While a load is under way the strip still shows the previous track, which no longer moves.
    if ((clicked || dragged) && ImGui::IsMousePosValid() && !deck.loading) {
        // The share is clamped, so dragging past either end seeks to the track's start or its end.
        const double t = std::clamp((ImGui::GetIO().MousePos.x - strip.Min.x) / width, 0.0f, 1.0f);
        app.send(Cmd::Seek{index, frames * t});
    }
}

void time_row(const Deck& deck, double position) {
    const DeckTimes times = deck_times(deck, position);
    ui::Row row(ELAPSED_SIZE);
    row.label(minutes_seconds(times.elapsed), ELAPSED_SIZE, theme::TEXT);
    row.label(fmt::format("-{}", minutes_seconds(times.remaining)), REMAINING_SIZE, theme::WEAK);
}

// Row 1. Return: the tempo correction factor asked for, if any.
std::optional<double> tempo_row(const Deck& deck, const Deck& other) {
    ui::Row row(TEMPO_SIZE);
    if (!deck.loaded) {
        row.label("— BPM", TEMPO_SIZE, theme::DARK);
        return std::nullopt;
    }
    const auto bpm = known_bpm(deck);
    if (!bpm) {
        row.label("tempo non détecté", platform::DEFAULT_FONT_SIZE, theme::WEAK);
        return std::nullopt;
    }
    // The first figure is the tempo at the current speed, the bracketed one the track's own: 120
    // BPM at pitch +0.05 shows 126.0 and (120.0).
    row.label(fmt::format("{:.1f} BPM", *bpm * (1 + deck.pitch)), TEMPO_SIZE, theme::HOT);
    row.label(fmt::format("({:.1f})", *bpm), platform::DEFAULT_FONT_SIZE, theme::WEAK);
    tooltip("Tempo d'origine du morceau");
    // The deck is read-only here; the factor goes back to deck_controls, which applies it.
    std::optional<double> factor;
    row.next(ImGui::GetFontSize());
    if (ImGui::SmallButton("÷2")) factor = 0.5;
    tooltip("Le tempo détecté est le double du vrai");
    row.next(ImGui::GetFontSize());
    if (ImGui::SmallButton("×2")) factor = 2.0;
    tooltip("Le tempo détecté est la moitié du vrai");
    if (const auto key = key_label(deck, other)) {
        // The key turns the hot colour when it mixes with the other deck's key.
        row.label(key->code, KEY_SIZE, key->compatible ? theme::HOT : theme::TEXT, platform::Family::Bold);
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", fmt::format("Tonalité : {} ({}){}", key::key_name(*deck.loaded->key), key->code,
                                                key->compatible ? " — s'accorde avec l'autre platine" : "")
                                        .c_str());
        }
    }
    return factor;
}

void transport_row(App& app, std::size_t index, const RowWidths& widths) {
    Deck& deck = app.decks[index];
    const bool playing = app.deck_playing(index);
    const bool pending = start_pending(deck);
    const float w2 = widths.w2;

    const theme::Response cue = app.learnable(theme::toggle(false, "CUE", w2), {Action::Cue, index});
    if (cue.hovered) ImGui::SetTooltip("En lecture : revient au point CUE. À l'arrêt : pose le point CUE ici.");
    if (cue.clicked) app.cue(index);

    ImGui::SameLine();
    // A start asked for during a load shows as play already: the next press takes it back.
    const bool lit = playing || pending;
    const theme::Response play =
        app.learnable(theme::icon_toggle(lit, lit ? theme::ICON_PAUSE : theme::ICON_PLAY, "##play",
                                         ImVec2(1.2f * w2, TRANSPORT_HEIGHT)),
                      {Action::Play, index});
    if (play.hovered) {
        ImGui::SetTooltip(playing   ? "Pause"
                          : pending ? PENDING_TIP
                                    : "Lecture");
    }
    if (play.clicked) app.play(index);

    ImGui::SameLine();
    const theme::Response reverse = app.learnable(
        theme::icon_toggle(deck.reverse, theme::ICON_REVERSE, "REVERSE", ImVec2(1.9f * w2, TRANSPORT_HEIGHT)),
        {Action::Reverse, index});
    if (reverse.clicked) app.toggle_reverse(index);

    ImGui::SameLine();
    const theme::Response ping_pong = app.learnable(
        theme::icon_toggle(deck.ping_pong, theme::ICON_PING_PONG, "A/R", ImVec2(1.4f * w2, TRANSPORT_HEIGHT)),
        {Action::PingPong, index});
    if (ping_pong.hovered) {
        ImGui::SetTooltip(
            "Boucle aller-retour : la boucle se lit en avant, puis en arrière, et ainsi de suite "
            "(lance une boucle pour l'entendre)");
    }
    if (ping_pong.clicked) {
        // The flag flips locally and its new value is sent to the engine as a command at once.
        deck.ping_pong = !deck.ping_pong;
        app.send(Cmd::PingPong{index, deck.ping_pong});
    }

    ImGui::SameLine();
    const theme::Response sync = app.learnable(theme::toggle(deck.sync, "SYNC", 1.2f * w2), {Action::Sync, index});
    if (sync.hovered) ImGui::SetTooltip("Cale le tempo et les temps sur l'autre platine, puis les garde calés");
    if (sync.clicked) {
        // Turning SYNC off only clears the flag; turning it on needs match_tempo to succeed, and
        // only then are the beats aligned with match_phase and the flag set.
        if (deck.sync) {
            deck.sync = false;
        } else if (app.match_tempo(index)) {
            app.match_phase(index);
            deck.sync = true;
        }
    }
}

}  // namespace

void App::deck_controls(std::size_t index) {
    ImGui::PushID("commandes");
    // Read once so the overview strip and the time row show the same position in this frame.
    const double position = deck_position(index);
    overview_strip(*this, index, position);
    time_row(decks[index], position);
    // While a load is under way the tempo shown is the previous track's, which is going.
    if (const auto factor = tempo_row(decks[index], decks[index ^ 1]);
        factor && known_bpm(decks[index]) && !decks[index].loading) {
        correct_tempo(decks[index], *factor);
        remember(index);
    }
    // Read after the tempo row and shared by the transport and loop rows.
    const RowWidths widths = row_widths(ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x);
    transport_row(*this, index, widths);
    loop_rows(*this, index, widths);
    ui::space(ROWS_GAP);
    pitch_grid_cue_rows(*this, index);
    ImGui::PopID();
}

}  // namespace app
