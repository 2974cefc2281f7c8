// MIDI learn on the controls: choosing the learn target, the overlay that marks learnable, bound
// and waiting controls, and each control's MIDI menu. Main thread, inside a frame.

#include "app/app.h"

namespace app {

// Until the MIDI state lands, controls pass through unchanged.
theme::Response App::learn_select(theme::Response response, const midi::Action& action) {
    (void)action;
    return response;
}

theme::Response App::learnable(theme::Response response, const midi::Action& action) {
    return learn_select(response, action);
}

void App::midi_items(const midi::Action& action) {
    (void)action;
}

}  // namespace app
