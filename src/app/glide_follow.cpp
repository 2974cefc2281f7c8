/*
 * Each frame, a gliding deck's pitch is read back from the engine's playback speed, and the glide
 * ends once that speed is normal.
 */
#include <cmath>

#include "app/frame_steps.h"

namespace app {

void glide_follow(App& app, platform::Context& context) {
    for (std::size_t d = 0; d < 2; ++d) {
        Deck& deck = app.decks[d];
        if (!deck.gliding) continue;
        // Without an engine the pitch becomes 0, which ends the glide just below.
        deck.pitch = app.engine ? (*app.engine->decks)[d].speed() - 1 : 0.0;
        if (std::abs(deck.pitch) < 1e-9) {
            deck.pitch = 0;
            deck.gliding = false;
        }
        // The pitch display follows the glide smoothly.
        context.request_repaint();
    }
}

}  // namespace app
