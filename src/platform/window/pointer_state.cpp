/*
 * Keeps the buttons and position the toolkit is to see, fed from one queue of button events, moves
 * and leaves. queue interleaves a frame's moves with its button events, take_one advances the
 * queue until a button changes, feed writes the state to the toolkit and remembers it, and settled
 * compares that record with the current state to ask for more frames.
 */
#include "platform/window/pointer_state.h"

#include <algorithm>

namespace platform {
namespace {

// Exact comparison: any change of position, however small, counts as a move.
bool same(ImVec2 a, ImVec2 b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

void PointerState::apply(std::span<const PointerEvent> events, std::span<const std::uint8_t> clicks,
                         std::span<const PointerMove> moves) {
    queue(events, clicks, moves);
    begin_take();
    while (take_one()) {
    }
}

void PointerState::queue(std::span<const PointerEvent> events, std::span<const std::uint8_t> clicks,
                         std::span<const PointerMove> moves, std::span<const std::uint64_t> orders) {
    // Example: orders {5, 9} with three events give 5, 9, 9; no orders give 0 for all.
    const auto order_of = [&](std::size_t e) -> std::uint64_t {
        if (orders.empty()) return 0;
        return orders[std::min(e, orders.size() - 1)];
    };
    std::size_t next_move = 0;
    const auto queue_moves_up_to = [&](std::size_t place) {
        // Moves whose `after` is at most `place` go before event `place`; an `after` beyond the
        // event count is clamped, so the final call with events.size() queues it after the last
        // event.
        for (; next_move < moves.size() && std::min(moves[next_move].after, events.size()) <= place; ++next_move) {
            const PointerMove& move = moves[next_move];
            Waiting waiting{Waiting::Kind::Leave, {}, 0, move.order};
            if (move.to) {
                waiting.kind = Waiting::Kind::Move;
                waiting.event.pos = *move.to;
            }
            waiting_.push_back(waiting);
        }
    };
    for (std::size_t e = 0; e < events.size(); ++e) {
        queue_moves_up_to(e);
        waiting_.push_back(
            {Waiting::Kind::Button, events[e], e < clicks.size() ? clicks[e] : std::uint8_t{1}, order_of(e)});
    }
    queue_moves_up_to(events.size());
}

void PointerState::begin_take() {
    changed_in_take_ = false;
    dragged_in_take_ = false;
}

bool PointerState::take_one(bool hold_changes) {
    // Once a button changed, nothing more is taken this frame, so each frame shows at most one
    // change.
    if (waiting_.empty() || changed_in_take_) return false;
    const Waiting& next = waiting_.front();
    const bool held = down_[0] || down_[1] || down_[2];
    switch (next.kind) {
        case Waiting::Kind::Button: {
            const int i = index(next.event.button);
            if (i >= 0 && i < 3 && down_[i] != next.event.pressed) {
                // Where a drag went shows with the button still held before the button changes.
                if (dragged_in_take_ || hold_changes) return false;
                down_[i] = next.event.pressed;
                if (next.event.pressed) press_clicks_[i] = next.clicks;
                changed_in_take_ = true;
            }
            // A release without its press (made outside the window) only says where the pointer is.
            pos_ = next.event.pos;
            break;
        }
        case Waiting::Kind::Move:
            dragged_in_take_ = dragged_in_take_ || (held && !same(pos_, next.event.pos));
            pos_ = next.event.pos;
            break;
        case Waiting::Kind::Leave:
            if (!held) pos_ = ImVec2(-FLT_MAX, -FLT_MAX);
            break;
    }
    waiting_.pop_front();
    return true;
}

std::optional<std::uint64_t> PointerState::next_order() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().order;
}

void PointerState::feed(ImGuiIO& io) {
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = down_[i];
    io.MousePos = pos_;
    // A pending click count also marks the feed as new, so a second click at the same spot and
    // state still asks for the frame after it.
    fed_changed_ = fed_ != down_ || !same(fed_pos_, pos_) || press_clicks_ != std::array<std::uint8_t, 3>{};
    fed_ = down_;
    fed_pos_ = pos_;
    fed_clicks_ = press_clicks_;
    // The counts move to fed_clicks_ for count_clicks and are cleared, so each press reports its
    // count in one frame only.
    press_clicks_ = {};
}

void PointerState::count_clicks(ImGuiIO& io) const {
    for (int i = 0; i < 3; ++i) {
        // Only a press the toolkit itself flagged as clicked this frame takes the system's count;
        // a count of 0 leaves the toolkit's own values.
        if (!io.MouseClicked[i] || fed_clicks_[i] == 0) continue;
        io.MouseClickedCount[i] = fed_clicks_[i];
        io.MouseClickedLastCount[i] = fed_clicks_[i];
        io.MouseDoubleClicked[i] = fed_clicks_[i] == 2;
    }
}

bool PointerState::settled() const {
    return waiting_.empty() && !fed_changed_ && fed_ == down_ && same(fed_pos_, pos_) &&
           press_clicks_ == std::array<std::uint8_t, 3>{};
}

}  // namespace platform
