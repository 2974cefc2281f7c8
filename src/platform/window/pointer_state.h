#pragma once
// The pointer state the window shell hands to the toolkit.
//
// The toolkit reads button and pointer state once per frame instead of queueing events, so the shell
// keeps that state itself, built from the frame's (possibly rewritten) pointer events, and writes it
// over what the toolkit's platform backend polled. A button pressed and released within one frame
// still counts as down for that frame, so short clicks are never lost; its release shows next frame.
// Main thread only.

#include <array>
#include <span>

#include <imgui.h>

#include "platform/window/context.h"

namespace platform {

class PointerState {
public:
    // Applies the frame's pointer-button events, in order.
    void apply(std::span<const PointerEvent> events);
    // The pointer moved to `pos` (points).
    void move_to(ImVec2 pos);
    // The pointer left the window.
    void leave();

    // Writes the buttons and the position into `io`, then forgets this frame's short presses.
    // Call after the backend's NewFrame and before the toolkit's NewFrame.
    void feed(ImGuiIO& io);

    [[nodiscard]] bool down(PointerButton button) const { return down_[index(button)]; }

private:
    static constexpr int index(PointerButton button) { return static_cast<int>(button); }

    std::array<bool, 3> down_{};
    std::array<bool, 3> pressed_in_frame_{};
    ImVec2 pos_{-FLT_MAX, -FLT_MAX};
};

}  // namespace platform
