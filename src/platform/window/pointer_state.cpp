#include "platform/window/pointer_state.h"

namespace platform {

void PointerState::apply(std::span<const PointerEvent> events) {
    waiting_.insert(waiting_.end(), events.begin(), events.end());
    while (!waiting_.empty()) {
        const PointerEvent& event = waiting_.front();
        const int i = index(event.button);
        if (i >= 0 && i < 3) {
            // A press while the toolkit has not yet seen the last one let go would merge the two.
            if (event.pressed && (pressed_in_frame_[i] || (fed_[i] && !down_[i]))) break;
            down_[i] = event.pressed;
            if (event.pressed) pressed_in_frame_[i] = true;
            pos_ = event.pos;
        }
        waiting_.pop_front();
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
    std::array<bool, 3> fed{};
    for (int i = 0; i < 3; ++i) {
        fed[i] = down_[i] || pressed_in_frame_[i];
        io.MouseDown[i] = fed[i];
        pressed_in_frame_[i] = false;
    }
    fed_changed_ = fed != fed_;
    fed_ = fed;
    io.MousePos = pos_;
}

bool PointerState::settled() const {
    return waiting_.empty() && pressed_in_frame_ == std::array<bool, 3>{} && !fed_changed_ && fed_ == down_;
}

}  // namespace platform
