#include <utility>

#include "app/app.h"

namespace app {

App::~App() {
    // A running recording is finished first, while the engine still renders and can let go of the
    // ring: the file is complete.
    if (recording) (void)stop_recording();
    // The engine and its device streams stop before anything else goes.
    engine.reset();
    engine_error.reset();
    library.reset();
    status.clear();
    library_rx.reset();
    logo = {};
    search.clear();
    filtered.clear();
    decks = {};
    analysis_tx.reset();
    analysis_rx.reset();
    memory = {};
    recording.reset();
    rec_message.reset();
    audio_window_state.reset();
    capture.reset();
}

}  // namespace app
