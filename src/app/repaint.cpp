#include <chrono>

#include "app/frame_steps.h"

namespace app {

void timed_repaint(const App& app, platform::Context& context) {
    // Simple playback's tick will ask for the same once it exists.
    if (app.recording) context.request_repaint_after(std::chrono::milliseconds(100));
}

void continuous_repaint(const App& app, const TopBarState& top_bar, platform::Context& context) {
    if (top_bar.a_playing || top_bar.b_playing || app.decks[0].loading || app.decks[1].loading || app.library_rx) {
        context.request_repaint();
    }
}

}  // namespace app
