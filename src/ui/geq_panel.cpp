// The graphic-EQ panel of a deck: the title row with the on switch and the presets, and the plot in
// which pressing and dragging sets each band passed over to the pointer's height, drawn over the
// deck's band analyser. Every change goes to the engine at once and marks the EQ for saving.

#include "ui/geq_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "fx/bands.h"
#include "midi/action.h"
#include "theme/draw_text.h"
#include "theme/item.h"
#include "theme/palette.h"
#include "theme/section.h"
#include "theme/toggle.h"
#include "ui/layout.h"

namespace app {
namespace {

using midi::Action;
using Gains = std::array<float, GEQ_BANDS>;

struct Preset {
    const char* name;
    Gains gains;
};

// From the right edge leftwards.
const std::array<Preset, 3> PRESETS = {{
    {"VOIX", {-6, -5, -4, -2, 0, 0, 1, 2, 3, 4, 4, 3, 1, 0, -1, -2}},
    {"BASSES", {8, 8, 6, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CLUB", {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0}},
}};

void changed(App& app, std::size_t d) {
    Deck& deck = app.decks[d];
    deck.geq_dirty = true;
    app.send(engine::Cmd::Geq{d, deck.geq_gains, deck.geq_on});
}

// A small preset button at x on the title row. Return: whether it was clicked.
bool small_button(ui::Row& row, float x, const char* text, float width, const char* tooltip) {
    row.next(GEQ_BUTTON_HEIGHT);
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    ImGui::PushFont(platform::font(platform::Family::Proportional, GEQ_BUTTON_TEXT));
    const bool clicked = ImGui::Button(text, ImVec2(width, GEQ_BUTTON_HEIGHT));
    ImGui::PopFont();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

void title_row(App& app, std::size_t d) {
    Deck& deck = app.decks[d];
    const float left = ImGui::GetCursorScreenPos().x;
    float right = left + ui::region_width();
    // Places the items from the right edge leftwards: VOIX, BASSES, CLUB, FLAT, then ON.
    const auto take = [&](float width) {
        const float x = right - width;
        right = x - GEQ_BUTTON_GAP;
        return x;
    };
    std::array<float, 3> preset_x{};
    for (std::size_t p = 0; p < PRESETS.size(); ++p) preset_x[p] = take(GEQ_PRESET_WIDTH);
    const float flat_x = take(GEQ_FLAT_WIDTH);
    const float on_x = take(GEQ_ON_WIDTH);

    // The title, on the buttons' row when it fits left of them, else on a line of its own above.
    constexpr const char* TITLE = "Égaliseur 16 bandes";
    const ImVec2 title = theme::text_size(platform::Family::Proportional, 11, theme::upper(TITLE));
    const bool beside = left + title.x + GEQ_BUTTON_GAP <= on_x;
    if (!beside) theme::section(TITLE);
    ui::Row row(theme::TOGGLE_HEIGHT);
    if (beside) {
        row.next(title.y);
        theme::section(TITLE);
    }

    row.next(theme::TOGGLE_HEIGHT);
    ImGui::SetCursorScreenPos(ImVec2(on_x, ImGui::GetCursorScreenPos().y));
    const theme::Response on = app.learnable(theme::toggle(deck.geq_on, "ON", GEQ_ON_WIDTH), {Action::GeqOn, d});
    if (on.hovered) ImGui::SetTooltip("Égaliseur en marche ; éteint, il est contourné sans perdre les réglages");
    if (on.clicked) {
        deck.geq_on = !deck.geq_on;
        changed(app, d);
    }
    if (small_button(row, flat_x, "FLAT", GEQ_FLAT_WIDTH, "Toutes les bandes à 0 dB")) {
        deck.geq_gains.fill(0);
        changed(app, d);
    }
    for (std::size_t p = PRESETS.size(); p-- > 0;) {
        if (small_button(row, preset_x[p], PRESETS[p].name, GEQ_PRESET_WIDTH, "Préréglage")) {
            deck.geq_gains = PRESETS[p].gains;
            changed(app, d);
        }
    }
}

}  // namespace

float geq_gain_at(float y, float top) {
    const float gain = (0.5f - (y - (top + GEQ_SCALE_TOP)) / GEQ_SCALE) * 2 * GEQ_MAX_DB;
    return std::round(std::clamp(gain, -GEQ_MAX_DB, GEQ_MAX_DB));
}

namespace {

float y_of(float gain, float top) {
    return top + GEQ_SCALE_TOP + (0.5f - gain / (2 * GEQ_MAX_DB)) * GEQ_SCALE;
}

// Bars and peaks follow the deck's band levels (none: no engine, they only fall).
void follow_analyser(Deck& deck, const engine::DeckShared* shared) {
    for (std::size_t b = 0; b < GEQ_BANDS; ++b) {
        float& bar = deck.geq_bars[b];
        if (shared != nullptr) {
            const float level = shared->band(b);
            const float v = std::clamp((20 * std::log10(2 * level + 0.000001f) + 48) / 46, 0.0f, 1.0f);
            bar = std::max(v, bar * GEQ_BAR_DECAY);
        } else {
            bar = std::max(bar * GEQ_BAR_DECAY, 0.0f);
        }
        deck.geq_peaks[b] = std::max(deck.geq_peaks[b] - GEQ_PEAK_FALL, bar);
    }
}

void paint(const App& app, std::size_t d, const ImRect& area) {
    const Deck& deck = app.decks[d];
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float left = area.Min.x;
    const float top = area.Min.y;
    const float bw = area.GetWidth() / GEQ_BANDS;
    const float y_top = top + GEQ_SCALE_TOP;
    const float y_bottom = y_top + GEQ_SCALE;
    list.PushClipRect(area.Min, area.Max, true);
    list.AddRectFilled(area.Min, ImVec2(area.Max.x, top + GEQ_PLOT_HEIGHT), theme::EXTREME, 2);
    const float zero = (y_top + y_bottom) / 2;
    list.AddLine(ImVec2(left, zero), ImVec2(area.Max.x, zero), theme::BORDER, 1);

    // The bands' columns and segments between whole-pixel boundaries, each edge sharp.
    const float sh = GEQ_SCALE / GEQ_SEGMENTS;
    for (std::size_t b = 0; b < GEQ_BANDS; ++b) {
        const float x0 = theme::whole_pixel(left + static_cast<float>(b) * bw) + 3;
        const float x1 = theme::whole_pixel(left + static_cast<float>(b + 1) * bw) - 3;
        const int lit = static_cast<int>(std::round(deck.geq_bars[b] * GEQ_SEGMENTS));
        const int peak = std::min(static_cast<int>(std::round(deck.geq_peaks[b] * GEQ_SEGMENTS)), GEQ_SEGMENTS - 1);
        const bool show_peak = deck.geq_peaks[b] > 0.02f;
        for (int s = 0; s < GEQ_SEGMENTS; ++s) {
            const bool green = s < GEQ_GREEN_SEGMENTS;
            const bool on = s < lit || (s == peak && show_peak);
            const ImU32 colour = on ? (green ? GEQ_LIT : theme::HOT) : (green ? GEQ_UNLIT : theme::DARKER);
            list.AddRectFilled(ImVec2(x0, theme::whole_pixel(y_bottom - static_cast<float>(s + 1) * sh) + 1),
                               ImVec2(x1, theme::whole_pixel(y_bottom - static_cast<float>(s) * sh) - 1), colour);
        }
        if (b % 2 == 0) {
            theme::text_centred(list, platform::Family::Monospace, GEQ_LABEL_SIZE,
                                ImVec2(left + (static_cast<float>(b) + 0.5f) * bw, top + GEQ_LABEL_Y), theme::WEAK,
                                fx::geq_label(b));
        }
    }

    std::array<ImVec2, GEQ_BANDS> points;
    for (std::size_t b = 0; b < GEQ_BANDS; ++b) {
        points[b] = ImVec2(left + (static_cast<float>(b) + 0.5f) * bw, y_of(deck.geq_gains[b], top));
    }
    list.AddPolyline(points.data(), static_cast<int>(points.size()),
                     deck.geq_on ? theme::HOT : theme::with_alpha(theme::WEAK, 128), ImDrawFlags_None, 2.5f);
    const float hw = (bw - 8) / 2;
    for (const ImVec2& p : points) {
        list.AddRectFilled(ImVec2(p.x - hw, p.y - 3.5f), ImVec2(p.x + hw, p.y + 3.5f),
                           deck.geq_on ? theme::TEXT : theme::WEAK, 1);
        list.AddRectFilled(ImVec2(p.x - hw, p.y - 1), ImVec2(p.x + hw, p.y + 1),
                           deck.geq_on ? theme::ACCENT : theme::BORDER);
    }

    // The band being learned is framed in either mode (its learning may have started from the band
    // menu); learn mode outlines every other band and dots the bound ones.
    for (std::size_t b = 0; b < GEQ_BANDS; ++b) {
        const Action action{Action::Geq, d, b};
        const float x = left + static_cast<float>(b) * bw;
        const ImVec2 min(x + 1, top + 1);
        const ImVec2 max(x + bw - 1, top + GEQ_PLOT_HEIGHT - 1);
        if (app.midi.learn == action) {
            list.AddRect(min, max, GEQ_LEARN, GEQ_LEARN_ROUNDING, ImDrawFlags_None, GEQ_TARGET_STROKE);
        } else if (app.learn_mode) {
            list.AddRect(min, max, GEQ_LEARNABLE, GEQ_LEARN_ROUNDING, ImDrawFlags_None, 1);
        }
        if (app.learn_mode && app.midi.binding(action)) {
            list.AddCircleFilled(ImVec2(x + bw - GEQ_DOT_INSET, top + GEQ_DOT_INSET), GEQ_DOT_RADIUS, GEQ_LEARN);
        }
    }
    list.PopClipRect();
}

}  // namespace

void App::geq_panel(std::size_t d) {
    Deck& deck = decks[d];
    ImGui::PushID("egaliseur");
    ui::space(GEQ_PANEL_SPACE);
    ui::separator();
    title_row(*this, d);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImRect area(origin, ImVec2(origin.x + width, origin.y + GEQ_HEIGHT));
    const bool released_on = ImGui::InvisibleButton("courbe", area.GetSize());
    // A press (where a drag starts too) or a keyboard activation; the release ending a drag is not one.
    const bool pressed = ImGui::IsItemActivated();
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer = ImGui::IsMousePosValid();
    const float bw = width / GEQ_BANDS;
    const auto band_at = [&](float x) {
        return static_cast<std::size_t>(std::clamp(std::floor((x - area.Min.x) / bw), 0.0f, GEQ_BANDS - 1.0f));
    };

    // In learn mode the band under the pointer when the plot is pressed becomes the learn target, and
    // no gain changes.
    if (pointer && learn_mode && pressed) midi.learn = Action{Action::Geq, d, band_at(io.MousePos.x)};
    if (pointer && !learn_mode && ((active && io.MouseDown[0]) || released_on)) {
        const std::size_t band = band_at(io.MousePos.x);
        const bool double_click = released_on && io.MouseClickedLastCount[0] == 2;
        const float gain = double_click ? 0.0f : geq_gain_at(io.MousePos.y, area.Min.y);
        if (gain != deck.geq_gains[band]) {
            deck.geq_gains[band] = gain;
            changed(*this, d);
        }
    }
    if (pointer && hovered && io.MouseClicked[1]) deck.geq_band = band_at(io.MousePos.x);
    if (ImGui::BeginPopupContextItem("bande")) {
        const std::size_t k = std::min<std::size_t>(deck.geq_band, GEQ_BANDS - 1);
        if (ImGui::Button(fmt::format("Bande {} Hz à 0 dB", fx::geq_label(k)).c_str())) {
            deck.geq_gains[k] = 0;
            changed(*this, d);
            ImGui::CloseCurrentPopup();
        }
        ImGui::Separator();
        midi_items({Action::Geq, d, k});
        ImGui::EndPopup();
    }
    if (hovered && pointer && !learn_mode) {
        const std::size_t band = band_at(io.MousePos.x);
        ImGui::SetTooltip("%s", fmt::format("{} Hz : {} dB — glisser pour régler, double-clic : 0 dB, clic droit : MIDI",
                                            fx::geq_label(band), deck.geq_gains[band])
                                    .c_str());
    }

    follow_analyser(deck, engine ? &(*engine->decks)[d] : nullptr);
    paint(*this, d, area);
    ImGui::PopID();
}

}  // namespace app
