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
        const bool pointer_first = from_pointer && (!from_keyboard || *from_pointer < *from_keyboard);
        const bool took = pointer_first ? pointer.take_one(keyboard.took()) : keyboard.take_one(io);
        if (!took) return;
    }
}

}  // namespace platform
