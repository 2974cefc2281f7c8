#include "platform/window/pointer_state.h"

#include <cstddef>

namespace platform {

void PointerState::apply(std::span<const PointerEvent> events, std::span<const std::uint8_t> clicks) {
    for (std::size_t e = 0; e < events.size(); ++e) {
        waiting_.push_back({events[e], e < clicks.size() ? clicks[e] : std::uint8_t{1}});
    }
    while (!waiting_.empty()) {
        const auto& [event, clicks_of_press] = waiting_.front();
        const int i = index(event.button);
        if (i >= 0 && i < 3) {
            // A press while the toolkit has not yet seen the last one let go would merge the two.
            if (event.pressed && (pressed_in_frame_[i] || (fed_[i] && !down_[i]))) break;
            down_[i] = event.pressed;
            if (event.pressed) {
                pressed_in_frame_[i] = true;
                clicks_in_frame_[i] = clicks_of_press;
            }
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
        fed_clicks_[i] = pressed_in_frame_[i] ? clicks_in_frame_[i] : std::uint8_t{0};
        pressed_in_frame_[i] = false;
    }
    fed_changed_ = fed != fed_;
    fed_ = fed;
    io.MousePos = pos_;
}

void PointerState::count_clicks(ImGuiIO& io) const {
    for (int i = 0; i < 3; ++i) {
        if (!io.MouseClicked[i] || fed_clicks_[i] == 0) continue;
        io.MouseClickedCount[i] = fed_clicks_[i];
        io.MouseClickedLastCount[i] = fed_clicks_[i];
        io.MouseDoubleClicked[i] = fed_clicks_[i] == 2;
    }
}

bool PointerState::settled() const {
    return waiting_.empty() && pressed_in_frame_ == std::array<bool, 3>{} && !fed_changed_ && fed_ == down_;
}

}  // namespace platform
