// The window shell's pointer and key queues taken together, without a window: clicks and keys in
// the order they came, however many reach the shell while one frame lasts, and queued input that
// keeps up with the hand when the frames are slow.

#include "platform/window/input_order.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "theme/headless_ui.h"

namespace {

using platform::Key;
using platform::KeyEvent;
using platform::PointerButton;
using platform::PointerEvent;

// One event as the system delivers it.
struct Input {
    enum class Kind : std::uint8_t { Press, Release, Move, KeyDown, KeyUp, Text } kind = Kind::Move;
    ImVec2 at{};                   // Press, Release, Move
    SDL_Scancode key{};            // KeyDown, KeyUp
    std::optional<Key> named;      // KeyDown
    std::string text;              // Text
};
using Batch = std::vector<Input>;

Batch operator+(Batch a, const Batch& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Input pointer(Input::Kind kind, ImVec2 at) {
    Input input;
    input.kind = kind;
    input.at = at;
    return input;
}

Input key(Input::Kind kind, SDL_Scancode scancode, std::optional<Key> named = std::nullopt) {
    Input input;
    input.kind = kind;
    input.key = scancode;
    input.named = named;
    return input;
}

Input typed(char letter) {
    Input input;
    input.kind = Input::Kind::Text;
    input.text = std::string(1, letter);
    return input;
}

Batch click(ImVec2 at) {
    return {pointer(Input::Kind::Move, at), pointer(Input::Kind::Press, at), pointer(Input::Kind::Release, at)};
}

// A letter tapped where the keyboard types it; Q and P are the keys the application reads.
Batch tap(char letter) {
    const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
    std::optional<Key> named;
    if (letter == 'q') named = Key::Q;
    if (letter == 'p') named = Key::P;
    return {key(Input::Kind::KeyDown, scancode, named), typed(letter), key(Input::Kind::KeyUp, scancode)};
}

// What the shell does with input (window.cpp) in a headless toolkit: each event arriving gets its
// place in one count, pointer events wait for the frame, keys go to the keyboard's queue; a frame
// takes both queues' share in order, feeds it and draws. The Q and P keys count only while no text
// field has the keyboard, as the application reads them.
class ShellInput {
public:
    void arrive(const Input& input) {
        const std::uint64_t order = next_order_++;
        switch (input.kind) {
            case Input::Kind::Press:
            case Input::Kind::Release:
                events_.push_back({PointerButton::Primary, input.kind == Input::Kind::Press, false, input.at});
                orders_.push_back(order);
                break;
            case Input::Kind::Move: moves_.push_back({events_.size(), input.at, order}); break;
            case Input::Kind::KeyDown:
            case Input::Kind::KeyUp:
                keyboard_.key(KeyEvent{input.key, input.kind == Input::Kind::KeyDown, {}, input.named}, order);
                break;
            case Input::Kind::Text: keyboard_.text(input.text, order); break;
        }
    }

    // One frame drawing `draw`, which is told whether Q and P were pressed for the application.
    // Return: whether the frame left input waiting.
    bool frame(const std::function<void(bool q, bool p)>& draw) {
        pointer_.queue(events_, {}, moves_, orders_);
        events_.clear();
        orders_.clear();
        moves_.clear();
        platform::take_in_order(pointer_, keyboard_, ImGui::GetIO());
        const bool q = keyboard_.pressed(Key::Q);
        const bool p = keyboard_.pressed(Key::P);
        pointer_.feed(ImGui::GetIO());
        keyboard_.feed(ImGui::GetIO());
        ui_.frame([&] {
            const bool typing = ImGui::GetIO().WantTextInput;
            draw(q && !typing, p && !typing);
        });
        return pointer_.next_order().has_value() || keyboard_.next_order().has_value();
    }

    [[nodiscard]] bool settled() const { return pointer_.settled() && keyboard_.settled(); }

private:
    test::HeadlessUi ui_;
    platform::PointerState pointer_;
    platform::KeyboardState keyboard_;
    std::vector<PointerEvent> events_;
    std::vector<std::uint64_t> orders_;
    std::vector<platform::PointerMove> moves_;
    std::uint64_t next_order_ = 0;
};

// A button and, below it, a text field, as the library's search field lies beside the decks'
// buttons; what the application saw of them.
const ImVec2 BUTTON(160, 120);
const ImVec2 FIELD(200, 262);
const ImVec2 AWAY(700, 600);

struct Seen {
    int clicks = 0;
    int q = 0;
    int p = 0;
    std::string field;
};

class Panel {
public:
    void draw(bool q, bool p) {
        seen.q += q ? 1 : 0;
        seen.p += p ? 1 : 0;
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        if (ImGui::Button("lecture", ImVec2(120, 40))) ++seen.clicks;
        ImGui::SetCursorScreenPos(ImVec2(100, 250));
        ImGui::SetNextItemWidth(300);
        ImGui::InputText("##recherche", text_, sizeof text_);
        seen.field = text_;
    }
    Seen seen;

private:
    char text_[64] = {};
};

// Everything a hand did reaches the shell while one frame lasts (the program stalled), or spread
// over a few frames: keys typed after a click into the field go to the field and play no deck,
// keys typed before it play the decks, and a click away gives the keys back to the decks.
TEST(WindowInputOrder, KeysTypedAfterAClickGoWhereTheClickLeftTheFocus) {
    struct Case {
        std::string name;
        std::vector<Batch> frames;
        Seen expected;
    };
    const Case cases[] = {
        {"a click into the field, then p and q, in one frame", {click(FIELD) + tap('p') + tap('q')}, {0, 0, 0, "pq"}},
        {"p and q, then a click into the field, in one frame", {tap('p') + tap('q') + click(FIELD)}, {0, 1, 1, ""}},
        {"into the field, q, a click on the button, p, in one frame",
         {click(FIELD) + tap('q') + click(BUTTON) + tap('p')},
         {1, 0, 1, "q"}},
        {"into the field and p in one frame, q and a click away in the next, then q",
         {click(FIELD) + tap('p'), tap('q') + click(AWAY), tap('q')},
         {0, 1, 0, "pq"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellInput shell;
        Panel panel;
        const auto draw = [&](bool q, bool p) { panel.draw(q, p); };
        shell.frame(draw);  // the window exists before the hand reaches it
        int frame = 0;
        for (; frame < 40; ++frame) {
            if (frame < static_cast<int>(c.frames.size())) {
                for (const Input& input : c.frames[static_cast<std::size_t>(frame)]) shell.arrive(input);
            } else if (shell.settled()) {
                break;
            }
            shell.frame(draw);
        }
        EXPECT_LT(frame, 40) << "the input never settles";
        EXPECT_EQ(panel.seen.field, c.expected.field);
        EXPECT_EQ(panel.seen.clicks, c.expected.clicks);
        EXPECT_EQ(panel.seen.q, c.expected.q) << "Q played deck A";
        EXPECT_EQ(panel.seen.p, c.expected.p) << "P played deck B";
    }
}

// The clock of the model below: a frame shown on the screen lasts 1/rate; one that only feeds
// queued input and is not shown lasts the interface's share of it, SHARE_UNSHOWN. Drawn by software
// on a loaded machine, Quenzo's main window spends 0.6 ms of a 31 ms frame on the interface and the
// rest drawing and showing it: a quarter is far on the safe side.
constexpr double SHARE_UNSHOWN = 0.25;

// What the application saw of a hand's input while frames follow one another at once (a deck plays),
// slow ones.
struct Drained {
    int acted = 0;            // clicks on the button and Q presses taken by the application
    double last_act = 0;      // the end of the frame in which the last of them acted, seconds
    double longest_dark = 0;  // the longest time without a frame shown on the screen, seconds
};

// Runs frames at `rate` shown frames a second on the model's clock (above), from 0 until everything
// `hand` did (events, by the second they reach the window) has been taken and the input has settled.
Drained slow_frames(double rate, const std::vector<std::pair<double, Batch>>& hand) {
    using Seconds = std::chrono::duration<double>;
    using Clock = platform::ShownFrames::Clock;
    ShellInput shell;
    Panel panel;
    platform::ShownFrames shown;
    Drained drained;
    double now = 0;
    double last_shown = 0;
    std::size_t next = 0;
    for (int frame = 0; frame < 5000; ++frame) {
        for (; next < hand.size() && hand[next].first <= now; ++next) {
            for (const Input& input : hand[next].second) shell.arrive(input);
        }
        const int before = panel.seen.clicks + panel.seen.q;
        const bool waits = shell.frame([&](bool q, bool p) { panel.draw(q, p); });
        const bool showed = shown.show(Clock::time_point(std::chrono::duration_cast<Clock::duration>(Seconds(now))), waits);
        now += (showed ? 1.0 : SHARE_UNSHOWN) / rate;
        if (showed) {
            drained.longest_dark = std::max(drained.longest_dark, now - last_shown);
            last_shown = now;
        }
        if (panel.seen.clicks + panel.seen.q != before) drained.last_act = now;
        if (next == hand.size() && !waits && shell.settled()) break;
    }
    drained.acted = panel.seen.clicks + panel.seen.q;
    return drained;
}

// Twenty taps at a steady pace, on a button or on Q, while the frames are slow: each acts once, and
// the last acts soon after the hand made it, whatever the hand's phase against the frames.
TEST(WindowInputOrder, QueuedTapsKeepUpWithTheHandWhenFramesAreSlow) {
    constexpr double HOLD = 0.08;     // seconds a tap holds the button or key down
    constexpr double MOST_LAG = 0.5;  // seconds from the hand to the last tap's effect
    constexpr int TAPS = 20;
    constexpr double START = 1.0;     // the hand begins once the window has drawn a few frames
    struct Run {
        int acted = TAPS;
        double lag = 0;  // from the event that makes the last tap act to the end of the frame it acts in
    };
    // The worst of five phases of the hand against the frames, a fifth of a frame apart.
    const auto run = [&](double rate, double taps_per_second, bool on_q) {
        Run worst;
        for (int step = 0; step < 5; ++step) {
            std::vector<std::pair<double, Batch>> hand;
            for (int i = 0; i < TAPS; ++i) {
                const double at = START + step / (5 * rate) + i / taps_per_second;
                const Batch tapped = on_q ? tap('q') : click(BUTTON);
                // The press (with the move and the text that come with it), then the release.
                hand.emplace_back(at, Batch(tapped.begin(), tapped.end() - 1));
                hand.emplace_back(at + HOLD, Batch(tapped.end() - 1, tapped.end()));
            }
            // A click acts on its release, Q on its press.
            const double last_act_by_hand = hand[on_q ? hand.size() - 2 : hand.size() - 1].first;
            const Drained drained = slow_frames(rate, hand);
            if (drained.acted != TAPS) worst.acted = drained.acted;
            worst.lag = std::max(worst.lag, drained.last_act - last_act_by_hand);
        }
        return worst;
    };
    std::printf("frames/s  taps/s  lag of the last click  lag of the last Q (s)\n");
    for (const double rate : {5.0, 6.7}) {
        for (const double taps_per_second : {2.0, 3.0, 4.0, 5.0}) {
            const Run clicks = run(rate, taps_per_second, false);
            const Run keys = run(rate, taps_per_second, true);
            std::printf("%8.1f  %6.0f  %21.2f  %20.2f\n", rate, taps_per_second, clicks.lag, keys.lag);
            SCOPED_TRACE(std::to_string(rate) + " frames/s, " + std::to_string(taps_per_second) + " taps/s");
            EXPECT_EQ(clicks.acted, TAPS);
            EXPECT_EQ(keys.acted, TAPS);
            EXPECT_LE(clicks.lag, MOST_LAG);
            EXPECT_LE(keys.lag, MOST_LAG);
        }
    }
}

// Twenty clicks that reach the window while one frame lasts (the program stalled) drain in frames
// left undrawn, while the screen still shows a frame at least every quarter of a second or so.
TEST(WindowInputOrder, AStalledBurstDrainsWhileTheScreenStillShowsFrames) {
    constexpr double RATE = 5.0;
    constexpr double START = 1.0;
    Batch clicks;
    for (int i = 0; i < 20; ++i) clicks = clicks + click(BUTTON);
    const Drained drained = slow_frames(RATE, {{START, clicks}});
    EXPECT_EQ(drained.acted, 20);
    // Forty frames of one change each: 8 s when every frame is shown.
    EXPECT_LT(drained.last_act - START, 4.0);
    const double most_unshown = std::chrono::duration<double>(platform::ShownFrames::MOST_UNSHOWN).count();
    EXPECT_LE(drained.longest_dark, most_unshown + (1 + SHARE_UNSHOWN) / RATE + 1e-9);
}

}  // namespace
