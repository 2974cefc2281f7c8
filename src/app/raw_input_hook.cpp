#include "app/app.h"

namespace app {

// A Ctrl+primary press opens the menus a secondary click opens. Its release is turned too, even
// when Ctrl was let go in between, so the toolkit never sees a primary release without its press.
void App::raw_input_hook(std::vector<platform::PointerEvent>& events) {
    for (platform::PointerEvent& event : events) {
        if (event.button != platform::PointerButton::Primary) continue;
        if (event.pressed) ctrl_click = event.ctrl;
        if (ctrl_click) {
            event.button = platform::PointerButton::Secondary;
            event.ctrl = false;
        }
        if (!event.pressed) ctrl_click = false;
    }
}

}  // namespace app
