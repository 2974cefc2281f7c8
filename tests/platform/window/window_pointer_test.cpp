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
