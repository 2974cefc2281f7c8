/*
 * Merges the pointer and keyboard queues by each event's place in the shared count, and decides
 * whether a frame that leaves input queued is drawn.
 */
#include "platform/window/input_order.h"

namespace platform {

void take_in_order(PointerState& pointer, KeyboardState& keyboard, const ImGuiIO& io) {
    pointer.begin_take();
    keyboard.begin_take();
    // A button's change ends the taking: keys that came after it wait for the next frame.
    while (!pointer.changed()) {
        const auto from_pointer = pointer.next_order();
        const auto from_keyboard = keyboard.next_order();
        if (!from_pointer && !from_keyboard) return;
        // On equal places the keyboard goes first; a button change is held once this frame took
        // keys.
        const bool pointer_first = from_pointer && (!from_keyboard || *from_pointer < *from_keyboard);
        const bool took = pointer_first ? pointer.take_one(keyboard.took()) : keyboard.take_one(io);
        if (!took) return;
    }
}

bool ShownFrames::show(Clock::time_point now, bool input_waits) {
    // The first hidden frame stores its time; the frame reached MOST_UNSHOWN later is shown.
    if (!input_waits || (unshown_since_ && now - *unshown_since_ >= MOST_UNSHOWN)) {
        unshown_since_.reset();
        return true;
    }
    if (!unshown_since_) unshown_since_ = now;
    return false;
}

}  // namespace platform
