// The per-frame steps of the application shell, in the order App::ui runs them, and the
// audibility that several of them read. Main thread, inside a frame.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <imgui.h>

#include "app/app.h"
#include "app/frame_steps.h"
#include "library/refilter.h"

namespace app {

float App::audibility(std::size_t deck) const {
    if (!deck_playing(deck)) return -1.0f;
    const float x = crossfader * 1.5707964f;
    const float share = deck == 0 ? std::cos(x) : std::sin(x);
    // π/2 as a float lies just above π/2, so a deck crossfaded fully away would come out a hair
    // below 0; a playing deck never counts below 0, or it would look stopped.
    return std::max(share * decks[deck].volume, 0.0f);
}

void App::refilter() {
    library::refilter(library ? &*library : nullptr, search, selected_playlist, filtered);
    filter_dirty = false;
}

void refresh_search(App& app) {
    if (app.filter_dirty) app.refilter();
}

// Runs every frame while the condition holds; App::match_tempo sends nothing when the pitch would
// not change, so a steady frame costs no command. Matching changes only a pitch, never what
// decides who follows, so the audibilities are read once.
void sync_follow(App& app) {
    const float a = app.audibility(0);
    const float b = app.audibility(1);
    if (a < 0 && b < 0) return;  // neither deck plays: no lead to follow
    if (app.decks[0].sync && b > a) app.match_tempo(0);
    if (app.decks[1].sync && a >= b) app.match_tempo(1);
}

void play_keys(App& app, const platform::Context& context) {
    if (ImGui::GetIO().WantTextInput) return;  // the key types into the focused text field
    const bool q = context.key_pressed(platform::Key::Q);
    const bool p = context.key_pressed(platform::Key::P);
    if (q) app.play(0);
    if (p) app.play(1);
}

void glide_follow(App& app, platform::Context& context) {
    for (std::size_t d = 0; d < 2; ++d) {
        Deck& deck = app.decks[d];
        if (!deck.gliding) continue;
        deck.pitch = app.engine ? (*app.engine->decks)[d].speed() - 1 : 0.0;
        if (std::abs(deck.pitch) < 1e-9) {
            deck.pitch = 0;
            deck.gliding = false;
        }
        // The pitch display follows the glide smoothly.
        context.request_repaint();
    }
}

namespace {

// Seconds per beat at the deck's speed; 0.5 without a tempo.
float beat_length(const Deck& deck) {
    const auto bpm = known_bpm(deck);
    if (!bpm) return 0.5f;
    return static_cast<float>(60.0 / ((1 + deck.pitch) * *bpm));
}

}  // namespace

void send_beat_lengths(App& app) {
    for (std::size_t d = 0; d < 2; ++d) {
        Deck& deck = app.decks[d];
        const float beat = beat_length(deck);
        if (std::abs(beat - deck.beat_sent) > 0.0001f) {
            deck.beat_sent = beat;
            app.send(engine::Cmd::BeatLength{d, beat});
        }
    }
}

void timed_repaint(const App& app, platform::Context& context) {
    // The record button's elapsed time and simple playback's tick move without input.
    // A file being finished is reported without input too.
    if (app.recording || app.finishing || app.queue) context.request_repaint_after(std::chrono::milliseconds(100));
}

void continuous_repaint(const App& app, const TopBarState& top_bar, platform::Context& context) {
    if (top_bar.a_playing || top_bar.b_playing || app.decks[0].loading || app.decks[1].loading || app.library_rx ||
        std::chrono::steady_clock::now() < app.settle_until) {
        context.request_repaint();
    }
}

namespace {

// Longer than the engine's device period and the blocks a device adds to it: a sound card's
// buffer of 8192 frames at 44.1 kHz lasts 186 ms.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(500);

}  // namespace

void settle(App& app) {
    app.settle_until = std::chrono::steady_clock::now() + SETTLE_TIME;
}

TopBarState top_bar_state(const App& app) {
    TopBarState state;
    state.a_playing = app.deck_playing(0);
    state.b_playing = app.deck_playing(1);
    const float a = app.audibility(0);
    const float b = app.audibility(1);
    if (a < 0 && b < 0) return state;
    const Deck& lead = app.decks[a < b ? 1 : 0];
    if (const auto bpm = known_bpm(lead)) state.tempo = (1 + lead.pitch) * *bpm;
    return state;
}

}  // namespace app
