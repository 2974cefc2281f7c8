#include "app/frame_steps.h"

namespace app {

// Runs every frame while the condition holds; App::match_tempo sends nothing when the pitch would
// not change, so a steady frame costs no command.
void sync_follow(App& app) {
    if (app.decks[0].sync && app.engine) {
        const float a = app.audibility(0);
        const float b = app.audibility(1);
        if (b > a && (a >= 0 || b >= 0)) app.match_tempo(0);
    }
    if (app.decks[1].sync) {
        const float a = app.audibility(0);
        const float b = app.audibility(1);
        if (a >= b && (a >= 0 || b >= 0)) app.match_tempo(1);
    }
}

}  // namespace app
