#pragma once
// How the window shell takes the pointer's and the keyboard's queued input together, in the order
// it came, and how often a frame that only feeds queued input is shown on the screen.
//
// Every event the window receives, click or key, gets its place in one count. A frame takes events
// from the front of both queues by that count, each by its own queue's rules (one change of a button
// per frame, a key seen up between two presses...), and stops at the first event that must wait: what
// came after it waits too. A change of a button ends the frame's taking, so that keys typed after a
// click reach the toolkit once the frame has seen the click (a click into a text field has given it
// the focus before the letters come); and a button does not change in a frame that took keys, so
// that a click made after typing comes after the text and with the modifiers then held. Main thread
// only.

#include <chrono>
#include <optional>

#include <imgui.h>

#include "platform/window/keyboard_state.h"
#include "platform/window/pointer_state.h"

namespace platform {

// Takes from both queues what this frame shows (above). `io`: whose key map says which keys act in a
// text field.
void take_in_order(PointerState& pointer, KeyboardState& keyboard, const ImGuiIO& io);

// Whether a frame is drawn on the screen. Each frame feeds the toolkit at most one change of a
// button, and the same key must be seen up between two presses: a click costs two frames, a tap of
// the same key again two. When a frame leaves events waiting, the next runs at once and this one is
// not drawn, so that queued input drains at the speed of the interface's own work instead of the
// screen's; while it drains, a frame is shown once the frames left undrawn in a row have lasted
// MOST_UNSHOWN, so that the screen keeps moving.
class ShownFrames {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto MOST_UNSHOWN = std::chrono::milliseconds(250);

    // `now`: when the frame's drawing would begin; `input_waits`: the frame left events in the
    // queues.
    bool show(Clock::time_point now, bool input_waits);

private:
    std::optional<Clock::time_point> unshown_since_;  // the first of the unshown frames in a row
};

}  // namespace platform
