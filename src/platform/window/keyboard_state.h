#pragma once
// The keyboard state the window shell hands to the toolkit: key presses, releases and typed text,
// queued in the order they came and fed a frame at a time, so that no tap is lost and no text
// overtakes a key, however slow the frames.
//
// The toolkit reads which keys are down once per frame: a key pressed and let go between two frames
// would go unseen. And in a text field it takes the frame's text before the frame's keys: text typed
// after a BackSpace would be typed before it. So the shell queues every press, release and text here
// as they come, and each frame takes from the front of the queue what the toolkit can see in one
// frame without losing or reordering anything:
// - a key let go in the frame that pressed it shows down for that frame and up in the next; a key
//   pressed again before the toolkit has seen it up waits;
// - of the keys that act in a text field (BackSpace, Delete, arrows, Enter, shortcuts...), one press
//   per frame, and text that came after it waits for the next frame (text before it goes with it);
// - the modifiers (Ctrl, Shift, Alt, Super) a frame shows are those its presses came with: an event
//   that came with other modifiers waits for the next frame.
// The system's repeats of a held key are no new presses and are not queued: the toolkit repeats
// held keys by itself. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "platform/window/context.h"

namespace platform {

// The modifier keys held.
struct KeyMods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    bool operator==(const KeyMods&) const = default;
};

// One key going down or up, as the system reported it.
struct KeyEvent {
    int key = 0;                // index into the toolkit's KeysDown (where the key sits on the keyboard)
    bool pressed = false;       // false: let go
    KeyMods mods;               // the modifiers held once the event happened
    std::optional<Key> named;   // the key the application reads by the symbol printed on it, if any
};

class KeyboardState {
public:
    // The size of the toolkit's table of keys; events of keys outside it are dropped.
    static constexpr int KEY_COUNT = 512;

    // Queue a key's event, and text typed (UTF-8), in the order they came. `order`: the event's
    // place among all the window's input (clicks too), which `take_in_order` reads.
    void key(const KeyEvent& event, std::uint64_t order = 0);
    void text(std::string_view utf8, std::uint64_t order = 0);

    // Takes from the queue what this frame shows (above). `io`: whose key map says which keys act
    // in a text field.
    void apply(const ImGuiIO& io);

    // The same a step at a time, for `take_in_order`: `begin_take` starts the frame's taking, each
    // `take_one` takes the first waiting event when this frame can show it (false: it waits for the
    // next frame, and so does everything after it).
    void begin_take();
    bool take_one(const ImGuiIO& io);
    // The place of the first waiting event among all input; none when nothing waits.
    [[nodiscard]] std::optional<std::uint64_t> next_order() const;
    // Whether this frame took any event.
    [[nodiscard]] bool took() const { return took_in_frame_; }
    // Writes the keys, the modifiers and the text this frame shows into `io`. Call before the
    // toolkit's NewFrame.
    void feed(ImGuiIO& io);

    // Whether the last `apply` took a press of `key`: once per tap.
    [[nodiscard]] bool pressed(Key key) const { return named_pressed_[static_cast<int>(key)]; }

    // False while the toolkit still has to see something of the events given so far: events wait,
    // or what was fed last differs from what is to be fed or from what was fed the frame before. The
    // shell draws another frame while this is false.
    [[nodiscard]] bool settled() const;

private:
    struct Waiting {
        bool is_text;
        KeyEvent event;    // !is_text
        std::string text;  // is_text
        std::uint64_t order;
    };

    std::array<bool, KEY_COUNT> down_{};               // as the events taken so far left them
    std::array<bool, KEY_COUNT> pressed_in_frame_{};   // pressed by this frame's events: shown down
    std::array<bool, KEY_COUNT> fed_{};                // what the last feed wrote
    KeyMods mods_;                                     // what this frame shows
    KeyMods fed_mods_;
    std::string text_;                                 // typed in this frame
    std::array<bool, 2> named_pressed_{};              // Key::Q, Key::P pressed in this frame
    bool taken_ = false;                               // the last apply took something
    bool took_in_frame_ = false;                       // this frame's taking took something
    bool pressed_in_take_ = false;                     // a key went down in this frame's taking
    bool acted_in_take_ = false;                       // a key that acts in a text field went down
    bool fed_changed_ = false;                         // the last feed wrote something new
    std::deque<Waiting> waiting_;
};

}  // namespace platform
