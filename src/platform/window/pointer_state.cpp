#include "platform/window/pointer_state.h"

namespace platform {

void PointerState::apply(std::span<const PointerEvent> events) {
    for (const PointerEvent& event : events) {
        const int i = index(event.button);
        if (i < 0 || i >= 3) continue;
        down_[i] = event.pressed;
        if (event.pressed) pressed_in_frame_[i] = true;
        pos_ = event.pos;
    }
}

void PointerState::move_to(ImVec2 pos) {
    pos_ = pos;
}

void PointerState::leave() {
    // While a button is held the pointer is captured and its position stays meaningful.
    if (!down_[0] && !down_[1] && !down_[2]) pos_ = ImVec2(-FLT_MAX, -FLT_MAX);
}

void PointerState::feed(ImGuiIO& io) {
    for (int i = 0; i < 3; ++i) {
        io.MouseDown[i] = down_[i] || pressed_in_frame_[i];
        pressed_in_frame_[i] = false;
    }
    io.MousePos = pos_;
}

}  // namespace platform
