#include "platform/window/keyboard_state.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "theme/headless_ui.h"

namespace {

using platform::KeyEvent;
using platform::KeyMods;

// One event as the system delivers it: a key going down or up, or typed text.
struct Input {
    bool is_text = false;
    KeyEvent key;
    std::string text;
};
using Batch = std::vector<Input>;

Input down(SDL_Scancode key, KeyMods mods = {}, std::optional<platform::Key> named = std::nullopt) {
    return {false, KeyEvent{key, true, mods, named}, {}};
}
Input up(SDL_Scancode key, KeyMods mods = {}) {
    return {false, KeyEvent{key, false, mods, std::nullopt}, {}};
}
Input typed(const char* text) {
    return {true, {}, text};
}

Batch operator+(Batch a, const Batch& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A tap of a key that types `text` (a letter), or of a key that types nothing.
Batch tap(SDL_Scancode key, const char* text = nullptr, KeyMods mods = {}) {
    Batch batch{down(key, mods)};
    if (text != nullptr) batch.push_back(typed(text));
    batch.push_back(up(key, mods));
    return batch;
}

const KeyMods CTRL{true, false, false, false};

// The toolkit in a window's place: the key map SDL's backend sets, a text field, and the keyboard
// state fed before every frame.
class Field {
public:
    explicit Field(const char* initial) {
        ImGuiIO& io = ImGui::GetIO();
        const std::pair<ImGuiKey, SDL_Scancode> map[] = {
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
            {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},  {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
            {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},         {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE},   {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
            {ImGuiKey_Space, SDL_SCANCODE_SPACE},     {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
            {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},   {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
            {ImGuiKey_A, SDL_SCANCODE_A},             {ImGuiKey_C, SDL_SCANCODE_C},
            {ImGuiKey_V, SDL_SCANCODE_V},             {ImGuiKey_X, SDL_SCANCODE_X},
            {ImGuiKey_Y, SDL_SCANCODE_Y},             {ImGuiKey_Z, SDL_SCANCODE_Z},
        };
        for (const auto& [imgui_key, scancode] : map) io.KeyMap[imgui_key] = scancode;
        std::snprintf(text_, sizeof text_, "%s", initial);
        // The field takes the focus asked for in the frame after, with all its text selected; End
        // puts the cursor after the text instead.
        for (int frame = 0; frame < 5 && !active_; ++frame) draw(frame == 0);
        EXPECT_TRUE(active_) << "the field never took the focus";
        frame(tap(SDL_SCANCODE_END));
        EXPECT_TRUE(settle());
    }

    // One frame: `batch` arrived since the last one; the state takes what the frame shows.
    void frame(const Batch& batch) {
        for (const Input& input : batch) {
            if (input.is_text) {
                state.text(input.text);
            } else {
                state.key(input.key);
            }
        }
        state.apply(ImGui::GetIO());
        if (state.pressed(platform::Key::Q)) ++q_presses;
        state.feed(ImGui::GetIO());
        draw(false);
    }

    // Frames without new input until the state settles; false when it never does.
    bool settle() {
        for (int frame = 0; frame < 40; ++frame) {
            if (state.settled()) return true;
            this->frame({});
        }
        return false;
    }

    [[nodiscard]] std::string text() const { return text_; }

    platform::KeyboardState state;
    int q_presses = 0;

private:
    void draw(bool focus) {
        ui_.frame([&] {
            if (focus) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##champ", text_, sizeof text_);
            active_ = ImGui::IsItemActive();
        });
    }

    test::HeadlessUi ui_;
    char text_[64] = {};
    bool active_ = false;
};

// Keys and text reach the shell in as many frames as the machine allows; the field must end as
// the keys and text, in the order they came, leave it.
TEST(WindowKeyboard, EachKeyTapActsOnceInTheOrderTyped) {
    const Batch backspace = tap(SDL_SCANCODE_BACKSPACE);
    struct Case {
        std::string name;
        const char* initial;
        std::vector<Batch> frames;
        std::string expected;
    };
    const Case cases[] = {
        {"five BackSpace taps in one frame", "abcdefgh",
         {backspace + backspace + backspace + backspace + backspace}, "abc"},
        {"five BackSpace taps astride frames", "abcdefgh",
         {{down(SDL_SCANCODE_BACKSPACE)}, Batch{up(SDL_SCANCODE_BACKSPACE)} + backspace + backspace,
          backspace + Batch{down(SDL_SCANCODE_BACKSPACE)}, {up(SDL_SCANCODE_BACKSPACE)}},
         "abc"},
        {"a, b, BackSpace, c in one frame", "",
         {tap(SDL_SCANCODE_A, "a") + tap(SDL_SCANCODE_B, "b") + backspace + tap(SDL_SCANCODE_C, "c")}, "ac"},
        {"a whole word in one frame", "",
         {tap(SDL_SCANCODE_T, "t") + tap(SDL_SCANCODE_E, "e") + tap(SDL_SCANCODE_C, "c") + tap(SDL_SCANCODE_H, "h") +
          tap(SDL_SCANCODE_N, "n") + tap(SDL_SCANCODE_O, "o")},
         "techno"},
        {"Left then BackSpace in one frame", "abc", {tap(SDL_SCANCODE_LEFT) + backspace}, "ac"},
        {"BackSpace then Left in one frame, then x", "abc", {backspace + tap(SDL_SCANCODE_LEFT) + tap(SDL_SCANCODE_X, "x")},
         "axb"},
        {"Ctrl+A, then x, in one frame: x replaces all", "abc",
         {Batch{down(SDL_SCANCODE_LCTRL, CTRL)} + tap(SDL_SCANCODE_A, nullptr, CTRL) + Batch{up(SDL_SCANCODE_LCTRL)} +
          tap(SDL_SCANCODE_X, "x")},
         "x"},
        {"a, then Ctrl held, in one frame; Ctrl let go and e in the next: no shortcut", "abc",
         {tap(SDL_SCANCODE_A, "a") + Batch{down(SDL_SCANCODE_LCTRL, CTRL)},
          Batch{up(SDL_SCANCODE_LCTRL)} + tap(SDL_SCANCODE_E, "e")},
         "abcae"},
        {"Ctrl tapped, then a, in one frame: no shortcut", "abc",
         {Batch{down(SDL_SCANCODE_LCTRL, CTRL), up(SDL_SCANCODE_LCTRL)} + tap(SDL_SCANCODE_A, "a")}, "abca"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(c.initial);
        for (const Batch& batch : c.frames) field.frame(batch);
        EXPECT_TRUE(field.settle()) << "the keyboard never settles";
        EXPECT_EQ(field.text(), c.expected);
    }
}

// While taps wait, the state asks for frames; once all are seen, it asks for none.
TEST(WindowKeyboard, AsksForFramesWhileTapsWaitThenSettles) {
    Field field("abcdefgh");
    EXPECT_TRUE(field.state.settled());
    const Batch backspace = tap(SDL_SCANCODE_BACKSPACE);
    field.frame(backspace + backspace + backspace);
    int frames = 1;
    for (; frames < 20 && !field.state.settled(); ++frames) field.frame({});
    EXPECT_LT(frames, 20);
    EXPECT_EQ(field.text(), "abcde");
    for (int more = 0; more < 3; ++more) {
        field.frame({});
        EXPECT_TRUE(field.state.settled());
    }
}

// The keys the application reads by their symbol: each tap is one press, whatever the frames; a key
// held down is one press, however long the system repeats it.
TEST(WindowKeyboard, EachTapOfAKeyTheApplicationReadsIsOnePress) {
    const auto q_down = down(SDL_SCANCODE_A, {}, platform::Key::Q);  // the key printed Q on an AZERTY keyboard
    const auto q_up = up(SDL_SCANCODE_A);
    struct Case {
        std::string name;
        std::vector<Batch> frames;
        int presses;
    };
    const Case cases[] = {
        {"three taps in one frame", {{q_down, q_up, q_down, q_up, q_down, q_up}}, 3},
        {"one tap per frame", {{q_down, q_up}, {q_down, q_up}}, 2},
        {"held over frames", {{q_down}, {}, {}, {q_up}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field("");
        for (const Batch& batch : c.frames) field.frame(batch);
        EXPECT_TRUE(field.settle());
        EXPECT_EQ(field.q_presses, c.presses);
    }
}

// A held BackSpace repeats by the toolkit's own timing while no event comes, and stops once let go.
TEST(WindowKeyboard, AHeldKeyRepeatsUntilLetGo) {
    Field field("abcdefghijklmnopqrstuvwxyz0123456789");
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    field.frame({down(SDL_SCANCODE_BACKSPACE)});
    for (int frame = 0; frame < 60; ++frame) field.frame({});  // one second held
    const std::size_t held = field.text().size();
    EXPECT_LT(held, 36u - 5) << "a held BackSpace deletes again and again";
    EXPECT_GT(held, 0u);
    field.frame({up(SDL_SCANCODE_BACKSPACE)});
    EXPECT_TRUE(field.settle());
    EXPECT_EQ(field.text().size(), held) << "nothing more once let go";
}

}  // namespace
