/*
 * Tests theme::slider, horizontal and vertical, with a 0 to 1.2 range in the press tests and 0 to
 * 1 in the fill test. press_at runs three frames, hover, press and release, and returns the
 * Response from the press frame, where the value jumps under the pointer. The fill test leaves the
 * pointer off the slider and checks the rail fill and handle outline against where the value
 * should put the handle.
 */
#include "theme/slider.h"

#include <gtest/gtest.h>

#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

// Presses at `at` on a slider drawn by `draw` (which returns its response) and releases.
template <typename Draw>
theme::Response press_at(test::HeadlessUi& ui, ImVec2 at, Draw draw) {
    theme::Response r;
    ui.move(at);
    ui.frame([&] { r = draw(); });
    ui.press();
    theme::Response pressed;
    ui.frame([&] { pressed = draw(); });
    ui.release();
    // This release frame's Response is discarded; only the press frame's is returned.
    ui.frame([&] { r = draw(); });
    return pressed;
}

TEST(Slider, APressMovesTheValueUnderThePointer) {
    struct Case {
        const char* name;
        theme::Axis axis;
        ImVec2 size;
        float share;  // of the length along the axis, from the left or the top
        float value;
    };
    // Horizontal sliders grow to the right and vertical ones upward, so the top of a fader gives
    // the 1.2 maximum and the bottom gives 0. Shares of 0.999 keep the point just inside the far
    // end.
    for (const Case& c : {Case{"left end", theme::Axis::Horizontal, ImVec2(200, 20), 0.0f, 0.0f},
                          Case{"right end", theme::Axis::Horizontal, ImVec2(200, 20), 0.999f, 1.2f},
                          Case{"middle", theme::Axis::Horizontal, ImVec2(200, 20), 0.5f, 0.6f},
                          Case{"top of a fader", theme::Axis::Vertical, ImVec2(20, 120), 0.0f, 1.2f},
                          Case{"bottom of a fader", theme::Axis::Vertical, ImVec2(20, 120), 0.999f, 0.0f},
                          Case{"a quarter up", theme::Axis::Vertical, ImVec2(20, 120), 0.5f + 0.25f * 0.84f, 0.3f}}) {
        test::HeadlessUi ui;
        float value = 0.9f;
        ImVec2 origin;
        const auto draw = [&] {
            origin = ImGui::GetCursorScreenPos();
            return theme::slider("##s", value, 0, 1.2f, c.size, c.axis);
        };
        // A first frame records where the slider starts, so the press point can be placed within
        // it.
        ui.frame(draw);
        const bool horizontal = c.axis == theme::Axis::Horizontal;
        const ImVec2 at = horizontal ? ImVec2(origin.x + c.share * c.size.x, origin.y + c.size.y / 2)
                                     : ImVec2(origin.x + c.size.x / 2, origin.y + c.share * c.size.y);
        const theme::Response r = press_at(ui, at, draw);
        EXPECT_TRUE(r.changed) << c.name;
        EXPECT_NEAR(value, c.value, 0.02) << c.name;
    }
}

TEST(Slider, RailIsFilledFromItsStartToTheHandle) {
    test::HeadlessUi ui;
    ui.move(ImVec2(-100, -100));
    float value = 0.25f;
    theme::Response r;
    ui.frame([&] { r = theme::slider("##s", value, 0, 1, ImVec2(200, 20), theme::Axis::Horizontal); });
    EXPECT_FALSE(r.changed) << "nothing moves without the pointer";
    const ImRect fill = ui.bounds(theme::DARK);
    // The handle radius is the height divided by 2.5: 8 points for a height of 20.
    const float radius = 20 / 2.5f;
    // The handle travels from one radius past the start to one radius before the end. For 0.25:
    // start + 8 + 0.25 × 184 = start + 54.
    const float handle = r.rect.Min.x + radius + 0.25f * (200 - 2 * radius);
    EXPECT_NEAR(fill.Min.x, r.rect.Min.x, 1);  // rounded ends
    EXPECT_NEAR(fill.Max.x, handle, 1);
    // The handle's outline is drawn in TEXT, so the centre of those vertices must lie within half
    // a point of the handle's x.
    EXPECT_NEAR(ui.bounds(theme::TEXT).GetCenter().x, handle, 0.5) << "the handle's outline";
}

}  // namespace
