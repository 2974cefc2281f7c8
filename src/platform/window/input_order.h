#pragma once
// How the window shell takes the pointer's and the keyboard's queued input together, in the order
// it came.
//
// Every event the window receives, click or key, gets its place in one count. A frame takes events
// from the front of both queues by that count, each by its own queue's rules (one change of a button
// per frame, a key seen up between two presses...), and stops at the first event that must wait: what
// came after it waits too. A change of a button ends the frame's taking, so that keys typed after a
// click reach the toolkit once the frame has seen the click (a click into a text field has given it
// the focus before the letters come); and a button does not change in a frame that took keys, so
// that a click made after typing comes after the text and with the modifiers then held. Main thread
// only.

#include <imgui.h>

#include "platform/window/keyboard_state.h"
#include "platform/window/pointer_state.h"

namespace platform {

// Takes from both queues what this frame shows (above). `io`: whose key map says which keys act in a
// text field.
void take_in_order(PointerState& pointer, KeyboardState& keyboard, const ImGuiIO& io);

}  // namespace platform
