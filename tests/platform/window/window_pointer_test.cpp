#include "platform/window/pointer_state.h"

#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
