// Input that reaches the real window shell while a frame lasts: however slow the frames, each click
// lands where it happened and each key tap is taken once, in order with the text typed around it.
// Needs a display (run under scripts/virtual-display) or a video driver named in SDL_VIDEODRIVER.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/window/real_window.h"
#include "platform/window/window.h"

namespace {

using test_window::push;

SDL_Event key(bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint8 repeat = 0) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    return event;
}

SDL_Event text(const char* typed) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::snprintf(event.text.text, sizeof event.text.text, "%s", typed);
    return event;
}

SDL_Event motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event button(bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// A key tapped: pressed and let go, with the text it types when it types one.
std::vector<SDL_Event> tap(SDL_Scancode scancode, SDL_Keycode sym, const char* typed = nullptr) {
    std::vector<SDL_Event> events{key(true, scancode, sym)};
    if (typed != nullptr) events.push_back(text(typed));
    events.push_back(key(false, scancode, sym));
    return events;
}

std::vector<SDL_Event> operator+(std::vector<SDL_Event> a, const std::vector<SDL_Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The button the pointer gestures aim at, and a place well off it, in window points.
const ImVec2 BUTTON_POS(100, 100);
const ImVec2 BUTTON_SIZE(120, 40);
constexpr int BUTTON_X = 160;
constexpr int BUTTON_Y = 120;
constexpr int AWAY_X = 500;
constexpr int AWAY_Y = 330;
// Inside the text field, which lies at (100, 250).
constexpr int FIELD_X = 150;
constexpr int FIELD_Y = 258;

// One gesture: batches of events, each pushed during one frame, so that the whole batch reaches
// the shell while that frame lasts (a frame as slow as the gesture is quick); the next batch
// arrives during the next frame. No batch asks for a frame: the shell draws the frames that feed
// what waits by itself.
struct Gesture {
    std::string name;
    std::vector<std::vector<SDL_Event>> batches;
    const char* field = nullptr;  // the text field's content before; nullptr: no text field
    bool hold_backspace = false;  // then BackSpace held, repeating as the system repeats it, until 4 are gone
    bool click_in = false;        // the field waits unfocused for a click into it
};

// What the application saw of one gesture once the window had gone idle after it.
struct Seen {
    int clicks = 0;
    int q_presses = 0;  // Q and P as the application reads them: not while a text field has the keyboard
    int p_presses = 0;
    std::string field;
    std::string field_at_release;  // hold_backspace: the field when the key was let go
    bool held_too_long = false;
};

// Plays the gestures one after the other. Each begins in a frame of its own, which draws the text
// field for the gestures that type, and asks for its focus; its batches follow in the next frames,
// once the field has it; then the
// window is left alone until it has drawn nothing for 450 ms (everything it was given is drawn;
// a focused field's caret blinks every 500 ms), and a repaint from another thread wakes it for the
// next gesture.
class GestureApp final : public platform::Application {
public:
    GestureApp(platform::Context& context, const std::vector<Gesture>& gestures, std::vector<Seen>& seen,
               bool& watchdog_fired)
        : gestures_(gestures), seen_(seen), watchdog_(watchdog_fired),
          quiet_(std::chrono::milliseconds(450), [this, repainter = context.repainter()] {
              woken_ = true;
              repainter.request();
          }) {
        seen_.assign(gestures_.size(), Seen{});
    }

    void ui(platform::Context& context) override {
        quiet_.frame();
        if (current_ < gestures_.size()) {
            Seen& seen = seen_[current_];
            const bool typing = ImGui::GetIO().WantTextInput;
            if (context.key_pressed(platform::Key::Q) && !typing) ++seen.q_presses;
            if (context.key_pressed(platform::Key::P) && !typing) ++seen.p_presses;
        }
        draw(context);
        if (woken_.exchange(false) || !started_) {
            if (started_) ++current_;
            started_ = true;
            if (current_ >= gestures_.size()) {
                context.request_close();
                return;
            }
            begin();
            context.request_repaint();
            return;
        }
        if (current_ >= gestures_.size()) return;
        const Gesture& gesture = gestures_[current_];
        if (gesture.field != nullptr && !gesture.click_in && !field_active_) {
            context.request_repaint();  // the field takes the focus asked for in the frame after
            return;
        }
        if (next_batch_ < gesture.batches.size()) {
            for (const SDL_Event& event : gesture.batches[next_batch_]) push(event);
            ++next_batch_;
            if (next_batch_ < gesture.batches.size()) context.request_repaint();
        }
        if (gesture.hold_backspace && holding_ && next_batch_ == gesture.batches.size()) hold(context);
    }

private:
    void begin() {
        const Gesture& gesture = gestures_[current_];
        next_batch_ = 0;
        std::snprintf(field_, sizeof field_, "%s", gesture.field != nullptr ? gesture.field : "");
        focus_ = gesture.field != nullptr && !gesture.click_in;
        field_active_ = false;
        holding_ = gesture.hold_backspace;
        held_since_.reset();
    }

    void draw(platform::Context&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("gestes", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(BUTTON_POS);
        if (ImGui::Button("REC", BUTTON_SIZE) && current_ < gestures_.size()) ++seen_[current_].clicks;
        if (current_ < gestures_.size() && gestures_[current_].field != nullptr) {
            ImGui::SetCursorScreenPos(ImVec2(100, 250));
            ImGui::PushID(static_cast<int>(current_));
            if (focus_) ImGui::SetKeyboardFocusHere();
            focus_ = false;
            ImGui::InputText("##champ", field_, sizeof field_);
            field_active_ = ImGui::IsItemActive();
            ImGui::PopID();
            seen_[current_].field = field_;
        }
        ImGui::End();
    }

    // BackSpace goes down, then repeats once a frame (as the system repeats a held key) until four
    // characters are gone, then goes up. Ten seconds at most.
    void hold(platform::Context& context) {
        Seen& seen = seen_[current_];
        const auto now = std::chrono::steady_clock::now();
        if (!held_since_) {
            held_since_ = now;
            held_from_ = seen.field.size();
            push(key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
        } else if (held_from_ - seen.field.size() >= 4 || now - *held_since_ > std::chrono::seconds(10)) {
            seen.held_too_long = held_from_ - seen.field.size() < 4;
            seen.field_at_release = seen.field;
            push(key(false, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
            holding_ = false;
            return;
        } else {
            push(key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 1));
        }
        context.request_repaint_after(std::chrono::milliseconds(30));
    }

    const std::vector<Gesture>& gestures_;
    std::vector<Seen>& seen_;
    test_window::Watchdog watchdog_;
    std::atomic<bool> woken_{false};
    test_window::QuietTrigger quiet_;
    bool started_ = false;
    std::size_t current_ = 0;
    std::size_t next_batch_ = 0;
    char field_[64] = {};
    bool focus_ = false;
    bool field_active_ = false;
    bool holding_ = false;
    std::optional<std::chrono::steady_clock::time_point> held_since_;
    std::size_t held_from_ = 0;
};

std::vector<Seen> play(const std::vector<Gesture>& gestures) {
    std::vector<Seen> seen;
    bool watchdog_fired = false;
    auto result = platform::run(platform::WindowOptions{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), std::nullopt},
                                [&](platform::Context& context) -> std::unique_ptr<platform::Application> {
                                    return std::make_unique<GestureApp>(context, gestures, seen, watchdog_fired);
                                });
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(watchdog_fired) << "the window never went idle after its input, or never woke for the next gesture";
    return seen;
}

TEST(WindowInput, EachClickAndKeyTapIsTakenWhereAndAsItCameHoweverSlowTheFrame) {
    if (!test_window::has_display()) GTEST_SKIP() << "no display";
    const auto click = std::vector<SDL_Event>{motion(BUTTON_X, BUTTON_Y), button(true, BUTTON_X, BUTTON_Y),
                                              button(false, BUTTON_X, BUTTON_Y)};
    const auto backspace = tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    // A field focused by the application has all its text selected: End puts the cursor after it.
    const auto end = tap(SDL_SCANCODE_END, SDLK_END);
    const auto q = tap(SDL_SCANCODE_A, SDLK_q);  // the key printed Q on an AZERTY keyboard
    const std::vector<Gesture> gestures = {
        {"a click, then the pointer off the button while the next frame lasts", {click, {motion(AWAY_X, AWAY_Y)}}},
        {"a click and the pointer off the button while one frame lasts", {click + std::vector{motion(AWAY_X, AWAY_Y)}}},
        {"five BackSpace taps while one frame lasts", {end, backspace + backspace + backspace + backspace + backspace},
         "abcdefgh"},
        {"a, b, BackSpace, c while one frame lasts",
         {end, tap(SDL_SCANCODE_A, SDLK_a, "a") + tap(SDL_SCANCODE_B, SDLK_b, "b") + backspace +
                   tap(SDL_SCANCODE_C, SDLK_c, "c")},
         "x"},
        {"Q tapped twice while one frame lasts", {q + q}},
        {"BackSpace held until four characters are gone", {end}, "abcdefghijklmnop", true},
        {"a click into the field, then p and q, while one frame lasts",
         {std::vector{motion(FIELD_X, FIELD_Y), button(true, FIELD_X, FIELD_Y), button(false, FIELD_X, FIELD_Y)} +
          tap(SDL_SCANCODE_P, SDLK_p, "p") + tap(SDL_SCANCODE_Q, SDLK_q, "q")},
         "", false, true},
    };
    const std::vector<Seen> seen = play(gestures);
    ASSERT_EQ(seen.size(), gestures.size());

    EXPECT_EQ(seen[0].clicks, 1) << gestures[0].name;
    EXPECT_EQ(seen[1].clicks, 1) << gestures[1].name;
    EXPECT_EQ(seen[2].field, "abc") << gestures[2].name;
    EXPECT_EQ(seen[3].field, "xac") << gestures[3].name;
    EXPECT_EQ(seen[4].q_presses, 2) << gestures[4].name;
    EXPECT_FALSE(seen[5].held_too_long) << gestures[5].name << ": " << seen[5].field;
    EXPECT_EQ(seen[5].field, seen[5].field_at_release) << gestures[5].name << ": deleting goes on once let go";
    EXPECT_EQ(seen[6].field, "pq") << gestures[6].name;
    EXPECT_EQ(seen[6].p_presses, 0) << gestures[6].name;
    for (std::size_t g = 0; g < gestures.size(); ++g) {
        if (g != 0 && g != 1) {
            EXPECT_EQ(seen[g].clicks, 0) << gestures[g].name;
        }
        if (g != 4) {
            EXPECT_EQ(seen[g].q_presses, 0) << gestures[g].name;
        }
    }
}

}  // namespace
