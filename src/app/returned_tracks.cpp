#include "app/frame_steps.h"

namespace app {

void release_returned_tracks(App& app) {
    if (!app.engine) return;
    // Each buffer the render replaced is released here, never on the audio thread.
    while (app.engine->retired.try_recv()) {
    }
}

}  // namespace app
