#include "app/frame_steps.h"

namespace app {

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

}  // namespace app
