#include "platform/window/pointer_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "theme/headless_ui.h"

namespace {

using platform::PointerButton;
using platform::PointerEvent;

struct Io {
    ImGuiContext* context = ImGui::CreateContext();
    ~Io() { ImGui::DestroyContext(context); }
    ImGuiIO& io() { return ImGui::GetIO(); }
};

TEST(WindowPointer, ShortClickIsDownForOneFrameThenUp) {
    Io g;
    platform::PointerState state;
    const std::vector<PointerEvent> click = {{PointerButton::Primary, true, false, ImVec2(10, 20)},
                                             {PointerButton::Primary, false, false, ImVec2(10, 20)}};
    state.apply(click);
    state.feed(g.io());
    EXPECT_TRUE(g.io().MouseDown[0]);
    EXPECT_EQ(g.io().MousePos.x, 10);
    EXPECT_EQ(g.io().MousePos.y, 20);
    state.apply({});
    state.feed(g.io());
    EXPECT_FALSE(g.io().MouseDown[0]);
}

TEST(WindowPointer, RewrittenEventsDriveTheirNewButton) {
    Io g;
    platform::PointerState state;
    // What a Ctrl+click becomes after the application's hook: secondary press and release.
    state.apply(std::vector<PointerEvent>{{PointerButton::Secondary, true, false, ImVec2(5, 5)}});
    state.feed(g.io());
    EXPECT_FALSE(g.io().MouseDown[0]);
    EXPECT_TRUE(g.io().MouseDown[1]);
    state.apply({});
    state.feed(g.io());
    EXPECT_TRUE(g.io().MouseDown[1]);  // held across frames
    state.apply(std::vector<PointerEvent>{{PointerButton::Secondary, false, false, ImVec2(5, 5)}});
    state.feed(g.io());
    EXPECT_FALSE(g.io().MouseDown[1]);
}

TEST(WindowPointer, LeavingTheWindowHidesThePointerUnlessAButtonIsHeld) {
    Io g;
    platform::PointerState state;
    state.apply({}, {}, std::vector<platform::PointerMove>{{0, ImVec2(30, 40)}, {0, std::nullopt}});
    state.feed(g.io());
    EXPECT_FALSE(ImGui::IsMousePosValid(&g.io().MousePos));

    // Pressed at (30, 40), dragged out of the window, which it leaves.
    state.apply(std::vector<PointerEvent>{{PointerButton::Primary, true, false, ImVec2(30, 40)}}, {},
                std::vector<platform::PointerMove>{{1, ImVec2(-50, 40)}, {1, std::nullopt}});
    state.feed(g.io());
    EXPECT_EQ(g.io().MousePos.x, 30) << "the press shows where it happened";
    EXPECT_TRUE(g.io().MouseDown[0]);
    state.apply({});
    state.feed(g.io());
    EXPECT_EQ(g.io().MousePos.x, -50) << "the drag shows in the next frame, still captured";
    EXPECT_TRUE(g.io().MouseDown[0]);
}

using Moves = std::vector<platform::PointerMove>;

// What reaches the shell while one frame lasts: button events and the pointer's moves.
struct Batch {
    std::vector<PointerEvent> events;
    Moves moves;
};

constexpr std::size_t MOST_FRAMES = 12;

// Gives `state` one batch of `frames` a frame, each frame fed to the toolkit and drawn with `draw`,
// then frames without input until the pointer has settled, MOST_FRAMES in all at most.
// Return: the frames it took; MOST_FRAMES when the pointer never settled.
template <class Draw>
std::size_t feed_until_settled(test::HeadlessUi& ui, platform::PointerState& state, const std::vector<Batch>& frames,
                               const Draw& draw) {
    std::size_t frame = 0;
    for (; frame < MOST_FRAMES; ++frame) {
        const bool more_input = frame < frames.size();
        if (!more_input && state.settled()) break;
        if (more_input) {
            state.apply(frames[frame].events, {}, frames[frame].moves);
        } else {
            state.apply({});
        }
        state.feed(ImGui::GetIO());
        ui.frame(draw);
    }
    return frame;
}

// A click on a button, and the pointer's moves around it, reach the shell in as many frames as the
// machine allows. The toolkit must see each press and release where it happened: a click followed
// by a quick move away clicks the button, a press dragged off the button before its release clicks
// nothing; and the pointer ends where it last went.
TEST(WindowPointer, EachPressAndReleaseIsSeenWhereItHappened) {
    const ImVec2 on(160, 120);    // the button's middle
    const ImVec2 off(500, 330);   // well off it
    const PointerEvent down{PointerButton::Primary, true, false, on};
    const PointerEvent up{PointerButton::Primary, false, false, on};
    const PointerEvent up_off{PointerButton::Primary, false, false, off};
    struct Case {
        std::string name;
        std::vector<Batch> frames;
        int clicks;
        ImVec2 end;  // where the pointer ends; -FLT_MAX: out of the window
    };
    const Case cases[] = {
        {"press, release and move away in one frame", {{{down, up}, Moves{{0, on}, {2, off}}}}, 1, off},
        {"press and release in one frame, the move away in the next",
         {{{down, up}, Moves{{0, on}}}, {{}, Moves{{0, off}}}}, 1, off},
        {"press in one frame, release and move away in the next",
         {{{down}, Moves{{0, on}}}, {{up}, Moves{{1, off}}}}, 1, off},
        {"many moves away after the click fold into one", {{{down, up}, Moves{{0, on}, {2, ImVec2(300, 200)}}},
                                                           {{}, Moves{{0, ImVec2(400, 300)}}}, {{}, Moves{{0, off}}}},
         1, off},
        {"a click, then the pointer leaves the window", {{{down, up}, Moves{{0, on}, {2, std::nullopt}}}}, 1,
         ImVec2(-FLT_MAX, -FLT_MAX)},
        {"a press dragged off the button before its release, in one frame", {{{down, up_off}, Moves{{0, on}, {1, off}}}},
         0, off},
        {"a press dragged off the button before its release, in two frames",
         {{{down}, Moves{{0, on}, {1, off}}}, {{up_off}, Moves{}}}, 0, off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessUi ui;
        platform::PointerState state;
        int clicks = 0;
        const auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            if (ImGui::Button("REC", ImVec2(120, 40))) ++clicks;
        };
        ui.frame(draw);  // the window exists before the pointer reaches it
        EXPECT_LT(feed_until_settled(ui, state, c.frames, draw), MOST_FRAMES) << "the pointer never settles";
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(ImGui::GetIO().MousePos.x, c.end.x);
        EXPECT_EQ(ImGui::GetIO().MousePos.y, c.end.y);
        EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    }
}

// A quick drag along a slider, its press, moves and release reaching the shell in as many frames as
// the machine allows: the slider follows the drag to where it was let go.
TEST(WindowPointer, AQuickDragEndsWhereItWasLetGo) {
    const ImVec2 from(105, 110);  // the slider's left end
    const ImVec2 to(295, 110);    // its right end
    const PointerEvent down{PointerButton::Primary, true, false, from};
    const PointerEvent up{PointerButton::Primary, false, false, to};
    const Moves drag{{1, ImVec2(150, 110)}, {1, ImVec2(220, 110)}, {1, to}};
    struct Case {
        std::string name;
        std::vector<Batch> frames;
    };
    const Case cases[] = {
        {"press, drag and release in one frame", {{{down, up}, drag}}},
        {"press in one frame, drag and release in the next", {{{down}, Moves{}}, {{up}, Moves{{0, to}}}}},
        {"press and drag in one frame, release in the next", {{{down}, drag}, {{up}, Moves{}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessUi ui;
        platform::PointerState state;
        float value = 0;
        const auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            ImGui::SetNextItemWidth(200);
            ImGui::SliderFloat("##valeur", &value, 0, 100);
        };
        ui.frame(draw);
        feed_until_settled(ui, state, c.frames, draw);
        EXPECT_GT(value, 95) << "the slider stops where the drag began";
        EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    }
}

// A double click reaches the shell in as many frames as the machine allows: all four events in one
// slow frame, two frames, or one event per frame; each frame may last longer than the toolkit's
// double-click time. The toolkit must see two clicks, the second a double click exactly when the
// system counted it as one, and the button up at the end.
TEST(WindowPointer, ADoubleClickStaysTwoClicksHoweverItsEventsFallInFrames) {
    using Batch = std::vector<PointerEvent>;
    const PointerEvent down{PointerButton::Primary, true, false, ImVec2(10, 20)};
    const PointerEvent up{PointerButton::Primary, false, false, ImVec2(10, 20)};
    struct Case {
        std::string name;
        std::vector<Batch> frames;
        float frame_seconds;
        std::uint8_t second_press_clicks;  // the system's count for the second press
    };
    const Case cases[] = {
        {"one frame", {{down, up, down, up}}, 1 / 60.f, 2},
        {"two frames, one click each", {{down, up}, {down, up}}, 1 / 60.f, 2},
        {"the second press with the first release", {{down}, {up, down, up}}, 1 / 60.f, 2},
        {"one event per frame", {{down}, {up}, {down}, {up}}, 1 / 60.f, 2},
        {"frames slower than a double click", {{down, up}, {down, up}}, 0.4f, 2},
        {"two single clicks the system saw apart", {{down, up}, {down, up}}, 1 / 60.f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessUi ui;
        ImGui::GetIO().DeltaTime = c.frame_seconds;
        platform::PointerState state;
        int clicks = 0;
        int double_clicks = 0;
        int presses = 0;
        std::size_t frame = 0;
        for (; frame < 12; ++frame) {
            const bool more_input = frame < c.frames.size();
            if (!more_input && state.settled()) break;
            std::vector<std::uint8_t> counts;
            if (more_input) {
                for (const PointerEvent& event : c.frames[frame]) {
                    counts.push_back(event.pressed && presses++ == 1 ? c.second_press_clicks : 1);
                }
            }
            state.apply(more_input ? c.frames[frame] : Batch{}, counts);
            state.feed(ImGui::GetIO());
            ImGui::NewFrame();
            state.count_clicks(ImGui::GetIO());
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ++clicks;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++double_clicks;
            ImGui::EndFrame();
        }
        EXPECT_LT(frame, 12u) << "the pointer never settles";
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(double_clicks, c.second_press_clicks == 2 ? 1 : 0);
        EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    }
}

// The shell draws frames until the toolkit has seen the buttons as they are and has drawn the
// frame after the last change, where what a click did shows.
TEST(WindowPointer, SettlesOneFrameAfterTheButtonsShowAsTheyAre) {
    Io g;
    platform::PointerState state;
    EXPECT_TRUE(state.settled());
    state.apply(std::vector<PointerEvent>{{PointerButton::Primary, true, false, ImVec2(1, 1)},
                                          {PointerButton::Primary, false, false, ImVec2(1, 1)}});
    EXPECT_FALSE(state.settled());
    state.feed(g.io());  // down: the click
    EXPECT_FALSE(state.settled());
    state.apply({});
    state.feed(g.io());  // up: what the click did is carried out in this frame
    EXPECT_FALSE(state.settled());
    state.apply({});
    state.feed(g.io());  // and drawn in this one
    EXPECT_TRUE(state.settled());

    state.apply(std::vector<PointerEvent>{{PointerButton::Secondary, true, false, ImVec2(1, 1)}});
    state.feed(g.io());
    EXPECT_FALSE(state.settled());
    state.apply({});
    state.feed(g.io());
    EXPECT_TRUE(state.settled()) << "a held button is seen as it is";
}

}  // namespace
