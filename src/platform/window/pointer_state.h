#pragma once
// The pointer state the window shell hands to the toolkit.
//
// The toolkit reads button and pointer state once per frame instead of queueing events, so the shell
// keeps that state itself, built from the frame's (possibly rewritten) pointer events, and writes it
// over what the toolkit's platform backend polled. A button pressed and released within one frame
// still counts as down for that frame, so short clicks are never lost; its release shows next frame.
// A press that would follow such a click before the toolkit has seen its release (a double click
// whose two clicks reach one slow frame, or two frames in a row) waits, with every event after it,
// until a frame has shown the button up: each click is seen. Whether a press is the second of a
// double click is the system's word, taken from the events as they came: a frame rate too slow for
// the toolkit's own reckoning from frame times still gives double clicks. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <span>

#include <imgui.h>

#include "platform/window/context.h"

namespace platform {

class PointerState {
public:
    // Applies the events left waiting from earlier frames, then the frame's pointer-button events,
    // in order, as far as the toolkit can see them this frame (above). `clicks`: for each event,
    // the system's count of successive clicks of its press (1 a single click, 2 the second of a
    // double click...); missing entries count as 1.
    void apply(std::span<const PointerEvent> events, std::span<const std::uint8_t> clicks = {});
    // The pointer moved to `pos` (points).
    void move_to(ImVec2 pos);
    // The pointer left the window.
    void leave();

    // Writes the buttons and the position into `io`, then forgets this frame's short presses.
    // Call after the backend's NewFrame and before the toolkit's NewFrame.
    void feed(ImGuiIO& io);
    // Gives the press the toolkit took as a click this frame the system's count of successive
    // clicks (what IsMouseDoubleClicked reads). Call right after the toolkit's NewFrame.
    void count_clicks(ImGuiIO& io) const;

    // False while the toolkit still has to see something of the events given so far: events wait,
    // or the buttons fed last differ from the buttons as they are or from those fed the frame
    // before (what a click did is drawn in the frame after it shows). The shell draws another
    // frame while this is false.
    [[nodiscard]] bool settled() const;

    [[nodiscard]] bool down(PointerButton button) const { return down_[index(button)]; }

private:
    static constexpr int index(PointerButton button) { return static_cast<int>(button); }

    std::array<bool, 3> down_{};
    std::array<bool, 3> pressed_in_frame_{};
    std::array<std::uint8_t, 3> clicks_in_frame_{};  // the system's count of that press
    std::array<bool, 3> fed_{};                      // what the last feed wrote
    std::array<std::uint8_t, 3> fed_clicks_{};       // the count of the press it showed, 0: none
    bool fed_changed_ = false;                       // the last feed wrote other buttons than the one before
    struct Waiting {
        PointerEvent event;
        std::uint8_t clicks;
    };
    std::deque<Waiting> waiting_;                    // events the toolkit cannot see yet, in order
    ImVec2 pos_{-FLT_MAX, -FLT_MAX};
};

}  // namespace platform
