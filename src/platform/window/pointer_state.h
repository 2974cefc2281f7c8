#pragma once
// The pointer state the window shell hands to the toolkit.
//
// The toolkit reads button and pointer state once per frame instead of queueing events, so the shell
// keeps that state itself: the frame's (possibly rewritten) button events and the pointer's moves
// among them wait in one queue, in the order they came, and each frame shows the toolkit one step of
// it. A frame takes the moves up to the next change of a button, that change, at the position where
// it happened, and nothing after it: a press and its release reach the toolkit in two frames, each
// where it happened, and the pointer's later moves in the frames after, so a short click followed by
// a quick move away still clicks what it was made on, however slow the frames. Moves between two
// changes fold into one; when the pointer moved with a button held (a drag), the change after the
// moves waits for the next frame, so that the toolkit sees where the drag went before it ends. Whether a press is the second of a double click is the system's word, taken
// from the events as they came: a frame rate too slow for the toolkit's own reckoning from frame
// times still gives double clicks. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include <imgui.h>

#include "platform/window/context.h"

namespace platform {

// A move of the pointer among a frame's button events.
struct PointerMove {
    // How many of the frame's button events came before it; a place past the last event (the
    // application's hook may drop events) is after the last.
    std::size_t after = 0;
    std::optional<ImVec2> to;  // points; none: the pointer left the window
    std::uint64_t order = 0;   // its place among all the window's input (keys too)
};

class PointerState {
public:
    // Queues the frame's pointer-button events and the moves among them behind the events still
    // waiting, then takes from the queue what this frame shows (above). `clicks`: for each event,
    // the system's count of successive clicks of its press (1 a single click, 2 the second of a
    // double click...); missing entries count as 1. A move out of the window hides the pointer
    // unless a button is held (the pointer is then captured and its position stays meaningful).
    void apply(std::span<const PointerEvent> events, std::span<const std::uint8_t> clicks = {},
               std::span<const PointerMove> moves = {});

    // The same in steps, for `take_in_order`: `queue` puts the frame's events behind those waiting
    // (`orders`: each event's place among all the window's input; missing entries take the last
    // one given, or 0), `begin_take` starts the frame's taking, and each `take_one` takes the first
    // waiting event when this frame can show it (false: it waits for the next frame, and so does
    // everything after it). `hold_changes`: a change of a button waits for the next frame (keys
    // that came before it were taken in this one).
    void queue(std::span<const PointerEvent> events, std::span<const std::uint8_t> clicks = {},
               std::span<const PointerMove> moves = {}, std::span<const std::uint64_t> orders = {});
    void begin_take();
    bool take_one(bool hold_changes = false);
    // The place of the first waiting event among all input; none when nothing waits.
    [[nodiscard]] std::optional<std::uint64_t> next_order() const;
    // Whether a button changed in this frame: what follows waits for the next.
    [[nodiscard]] bool changed() const { return changed_in_take_; }

    // Writes the buttons and the position into `io`. Call after the backend's NewFrame and before
    // the toolkit's NewFrame.
    void feed(ImGuiIO& io);
    // Gives the press the toolkit took as a click this frame the system's count of successive
    // clicks (what IsMouseDoubleClicked reads). Call right after the toolkit's NewFrame.
    void count_clicks(ImGuiIO& io) const;

    // False while the toolkit still has to see something of the events given so far: events wait,
    // or what was fed last differs from what is to be fed or from what was fed the frame before
    // (what a click did is drawn in the frame after it shows). The shell draws another frame while
    // this is false.
    [[nodiscard]] bool settled() const;

    [[nodiscard]] bool down(PointerButton button) const { return down_[index(button)]; }

private:
    static constexpr int index(PointerButton button) { return static_cast<int>(button); }

    struct Waiting {
        enum class Kind : std::uint8_t { Button, Move, Leave } kind;
        PointerEvent event;   // Button: the event; Move: its position
        std::uint8_t clicks;  // Button: the system's count of its press
        std::uint64_t order;
    };

    std::array<bool, 3> down_{};                  // what this frame shows
    std::array<std::uint8_t, 3> press_clicks_{};  // the count of a press this frame shows, 0: none
    ImVec2 pos_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 3> fed_{};                   // what the last feed wrote
    std::array<std::uint8_t, 3> fed_clicks_{};
    ImVec2 fed_pos_{-FLT_MAX, -FLT_MAX};
    bool fed_changed_ = false;                    // the last feed wrote other state than the one before
    std::deque<Waiting> waiting_;                 // in the order they came
    bool changed_in_take_ = false;                // a button changed in this frame's taking
    bool dragged_in_take_ = false;                // the pointer moved with a button held in it
};

}  // namespace platform
