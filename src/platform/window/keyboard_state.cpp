#include "platform/window/keyboard_state.h"

namespace platform {
namespace {

// Whether the toolkit acts on a press of `event`'s key in a text field: a key of its key map, but
// for the ones that only type (the space bar, and the letters of the shortcuts without Ctrl or
// Super held).
bool acts_in_text(const ImGuiIO& io, const KeyEvent& event) {
    for (int k = 0; k < ImGuiKey_COUNT; ++k) {
        if (io.KeyMap[k] != event.key) continue;
        const bool typing = k == ImGuiKey_Space || k == ImGuiKey_A || k == ImGuiKey_C || k == ImGuiKey_V ||
                            k == ImGuiKey_X || k == ImGuiKey_Y || k == ImGuiKey_Z;
        return !typing || event.mods.ctrl || event.mods.super;
    }
    return false;
}

}  // namespace

void KeyboardState::key(const KeyEvent& event, std::uint64_t order) {
    if (event.key < 0 || event.key >= KEY_COUNT) return;
    waiting_.push_back({false, event, {}, order});
}

void KeyboardState::text(std::string_view utf8, std::uint64_t order) {
    if (utf8.empty()) return;
    waiting_.push_back({true, {}, std::string(utf8), order});
}

void KeyboardState::apply(const ImGuiIO& io) {
    begin_take();
    while (take_one(io)) {
    }
}

void KeyboardState::begin_take() {
    named_pressed_ = {};
    pressed_in_take_ = false;
    acted_in_take_ = false;
    took_in_frame_ = false;
}

bool KeyboardState::take_one(const ImGuiIO& io) {
    if (waiting_.empty()) return false;
    const Waiting& next = waiting_.front();
    if (next.is_text) {
        if (acted_in_take_) return false;
        text_ += next.text;
    } else {
        const KeyEvent& event = next.event;
        const int k = event.key;
        // The frame shows the modifiers its presses came with.
        if (pressed_in_take_ && event.mods != mods_) return false;
        if (event.pressed && !down_[k]) {
            // The toolkit has to see the key up between two presses.
            if (pressed_in_frame_[k] || fed_[k]) return false;
            const bool acts = acts_in_text(io, event);
            if (acts && acted_in_take_) return false;
            down_[k] = true;
            pressed_in_frame_[k] = true;
            pressed_in_take_ = true;
            acted_in_take_ = acted_in_take_ || acts;
            if (event.named) named_pressed_[static_cast<int>(*event.named)] = true;
        } else if (!event.pressed) {
            down_[k] = false;
        }
        mods_ = event.mods;
    }
    waiting_.pop_front();
    taken_ = true;
    took_in_frame_ = true;
    return true;
}

std::optional<std::uint64_t> KeyboardState::next_order() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().order;
}

void KeyboardState::feed(ImGuiIO& io) {
    bool changed = !text_.empty() || mods_ != fed_mods_;
    for (int k = 0; k < KEY_COUNT; ++k) {
        const bool shown = down_[k] || pressed_in_frame_[k];
        changed = changed || shown != fed_[k];
        io.KeysDown[k] = shown;
        fed_[k] = shown;
        pressed_in_frame_[k] = false;
    }
    io.KeyCtrl = mods_.ctrl;
    io.KeyShift = mods_.shift;
    io.KeyAlt = mods_.alt;
    io.KeySuper = mods_.super;
    fed_mods_ = mods_;
    if (!text_.empty()) io.AddInputCharactersUTF8(text_.c_str());
    text_.clear();
    fed_changed_ = changed;
    taken_ = false;
}

bool KeyboardState::settled() const {
    return waiting_.empty() && !taken_ && !fed_changed_;
}

}  // namespace platform
