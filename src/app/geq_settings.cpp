// Reading and writing the graphic EQs' settings, and the frame step that saves them.

#include "app/geq_settings.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/setting_number.h"
#include "config/settings.h"
#include "config/settings_keys.h"

namespace app {
namespace {

// Stored gains are held within ±12 dB, so a stored 20 reads back as 12.0.
constexpr float GEQ_LIMIT_DB = 12.0f;

char deck_letter(std::size_t deck) {
    return deck == 0 ? 'A' : 'B';
}

// Parses one comma-separated piece. A piece setting_number does not accept, including an empty
// one, gives 0 dB.
float stored_gain(std::string_view piece) {
    const auto gain = setting_number<float>(piece);
    // NaN would pass any clamp and silence the deck through its filters.
    if (!gain || std::isnan(*gain)) return 0.0f;
    return std::clamp(*gain, -GEQ_LIMIT_DB, GEQ_LIMIT_DB);
}

}  // namespace

std::string geq_setting(bool on, const std::array<float, 16>& gains) {
    // Gains are written with one decimal, so a gain of 3.14 is stored as "3.1" and reads back
    // rounded.
    return fmt::format("{};{:.1f}", on ? '1' : '0', fmt::join(gains, ","));
}

void read_geq_setting(std::string_view value, bool& on, std::array<float, 16>& gains) {
    const auto first = value.find(';');
    // The flag is off only for exactly "0"; "1", an empty flag or any other text turns it on.
    on = value.substr(0, first) != "0";
    // Without a semicolon the gains text is empty: one empty piece, a bad one, for band 0.
    std::string_view rest = first == std::string_view::npos ? std::string_view() : value.substr(first + 1);
    // Any text after a second semicolon is cut off before the gains are split.
    rest = rest.substr(0, rest.find(';'));
    for (std::size_t band = 0; band < gains.size(); ++band) {
        const auto comma = rest.find(',');
        gains[band] = stored_gain(rest.substr(0, comma));
        // The last piece ends the loop, so bands past it keep their previous gains: "1;3,4" sets
        // bands 0 and 1 only.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

void App::load_geq_settings() {
    for (std::size_t d = 0; d < decks.size(); ++d) {
        Deck& deck = decks[d];
        if (const auto value = settings.read(config::geq_key(deck_letter(d)))) {
            read_geq_setting(*value, deck.geq_on, deck.geq_gains);
        }
        // Sent even when no setting was stored, so the engine gets the deck's current EQ either
        // way.
        send(engine::Cmd::Geq{d, deck.geq_gains, deck.geq_on});
    }
}

namespace {

void write_geq(App& app, std::size_t d) {
    Deck& deck = app.decks[d];
    deck.geq_dirty = false;
    // Clearing the first-change time lets the next knob change start a fresh GEQ_KNOB_LONGEST
    // window.
    deck.geq_knob_first.reset();
    app.settings.write(config::geq_key(deck_letter(d)), geq_setting(deck.geq_on, deck.geq_gains));
}

}  // namespace

void geq_save(App& app, platform::Context& context, std::chrono::steady_clock::time_point now) {
    // While any button is held nothing is written, and the frame after the release writes.
    if (ImGui::IsAnyMouseDown()) return;
    for (std::size_t d = 0; d < app.decks.size(); ++d) {
        Deck& deck = app.decks[d];
        if (!deck.geq_dirty) continue;
        if (deck.geq_knob_first) {
            // Due at the earlier of 1 s after the last knob move and 5 s after the first unwritten
            // one. With a first move at 0 s and moves every 0.5 s after it, the write happens at 5
            // s.
            const auto due = std::min(deck.geq_knob_last + GEQ_KNOB_REST, *deck.geq_knob_first + GEQ_KNOB_LONGEST);
            if (now < due) {
                // Rounded up to whole milliseconds so the asked-for frame does not come before the
                // due time.
                context.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(due - now));
                continue;
            }
        }
        write_geq(app, d);
    }
}

void geq_flush(App& app) {
    for (std::size_t d = 0; d < app.decks.size(); ++d) {
        if (app.decks[d].geq_dirty) write_geq(app, d);
    }
}

}  // namespace app
