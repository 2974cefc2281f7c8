/*
 * Builds the top bar's state: both decks' play flags, and the tempo heard from the more audible
 * deck with its pitch applied.
 */
#include "app/frame_steps.h"

namespace app {

TopBarState top_bar_state(const App& app) {
    TopBarState state;
    state.a_playing = app.deck_playing(0);
    state.b_playing = app.deck_playing(1);
    const float a = app.audibility(0);
    const float b = app.audibility(1);
    if (a < 0 && b < 0) return state;
    // On equal audibility deck A leads.
    const Deck& lead = app.decks[a < b ? 1 : 0];
    if (const auto bpm = known_bpm(lead)) state.tempo = (1 + lead.pitch) * *bpm;
    return state;
}

}  // namespace app
