#include "platform/window/pointer_state.h"

#include <cstddef>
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
    state.move_to(ImVec2(30, 40));
    state.leave();
    state.feed(g.io());
    EXPECT_FALSE(ImGui::IsMousePosValid(&g.io().MousePos));

    state.apply(std::vector<PointerEvent>{{PointerButton::Primary, true, false, ImVec2(30, 40)}});
    state.move_to(ImVec2(-50, 40));  // dragging out of the window
    state.leave();
    state.feed(g.io());
    EXPECT_EQ(g.io().MousePos.x, -50);
    EXPECT_TRUE(g.io().MouseDown[0]);
}

// A double click reaches the shell in as many frames as the machine allows: all four events in one
// slow frame, two frames, or one event per frame. The toolkit must see two clicks, the second of
// them a double click, and the button up at the end.
TEST(WindowPointer, ADoubleClickStaysTwoClicksHoweverItsEventsFallInFrames) {
    using Batch = std::vector<PointerEvent>;
    const PointerEvent down{PointerButton::Primary, true, false, ImVec2(10, 20)};
    const PointerEvent up{PointerButton::Primary, false, false, ImVec2(10, 20)};
    struct Case {
        std::string name;
        std::vector<Batch> frames;
    };
    const Case cases[] = {
        {"one frame", {{down, up, down, up}}},
        {"two frames, one click each", {{down, up}, {down, up}}},
        {"the second press with the first release", {{down}, {up, down, up}}},
        {"one event per frame", {{down}, {up}, {down}, {up}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessUi ui;
        platform::PointerState state;
        int clicks = 0;
        int double_clicks = 0;
        std::size_t frame = 0;
        for (; frame < 12; ++frame) {
            const bool more_input = frame < c.frames.size();
            if (!more_input && state.settled()) break;
            state.apply(more_input ? c.frames[frame] : Batch{});
            state.feed(ImGui::GetIO());
            ImGui::NewFrame();
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ++clicks;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++double_clicks;
            ImGui::EndFrame();
        }
        EXPECT_LT(frame, 12u) << "the pointer never settles";
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(double_clicks, 1);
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
