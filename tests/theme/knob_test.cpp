/*
 * Tests the knob widget by driving the pointer through HeadlessUi and re-running the knob every
 * frame. KnobRig keeps the bound value, which starts at 0.25, away from the knob's 0.5 default, so
 * that a reset to the default can be seen. It also keeps the last Response and the knob's centre.
 * A drag needs a press frame before any movement, because only the vertical distance moved after
 * the press changes the value.
 */
#include "theme/knob.h"

#include <gtest/gtest.h>

#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

// A knob 0..1 (default 0.5) alone in the test window; each frame reports its response.
struct KnobRig {
    test::HeadlessUi ui;
    float value = 0.25f;
    theme::Response last;
    ImVec2 centre;

    // The first frame only finds where the knob lies. Moving the pointer to its centre and running
    // a second frame leaves the knob hovered before any test acts.
    KnobRig() {
        step();
        centre = last.rect.GetCenter();
        ui.move(centre);
        step();
    }
    void step() {
        ui.frame([&] { last = theme::knob_with(value, "DOSE", 0.0f, 1.0f, 0.5f, [](float v) { return std::to_string(v); }); });
    }
    // Shifts the pointer vertically from wherever it is and runs one frame, so successive calls
    // add up.
    void drag_by(float dy) {
        ui.move(ImVec2(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y + dy));
        step();
    }
};

TEST(Knob, AllocatesItsSize) {
    KnobRig rig;
    EXPECT_FLOAT_EQ(rig.last.rect.GetWidth(), 46);
    EXPECT_FLOAT_EQ(rig.last.rect.GetHeight(), 58);
    EXPECT_TRUE(rig.last.hovered);
    EXPECT_FALSE(rig.last.changed);
}

TEST(Knob, DraggingUpRaisesTheValueByTheRangePer160Points) {
    KnobRig rig;
    rig.ui.press();
    rig.step();
    for (int i = 0; i < 4; ++i) {
        rig.drag_by(-20);
        EXPECT_TRUE(rig.last.dragged);
        EXPECT_TRUE(rig.last.changed);
    }
    // Four 20-point moves upward are 80 points, and 80 ÷ 160 of the 0..1 range is +0.5, taking
    // 0.25 to 0.75.
    EXPECT_NEAR(rig.value, 0.25f + 80.0f / 160.0f, 1e-5);

    rig.drag_by(+40);  // down lowers it
    // 40 points down is −0.25, so the value returns to 0.5.
    EXPECT_NEAR(rig.value, 0.5f, 1e-5);
}

TEST(Knob, DragPastTheEndStopsThereAndComesBackAtOnce) {
    KnobRig rig;
    rig.ui.press();
    rig.step();
    rig.drag_by(-400);
    EXPECT_FLOAT_EQ(rig.value, 1.0f);
    rig.drag_by(-100);
    EXPECT_FLOAT_EQ(rig.value, 1.0f);
    rig.drag_by(+16);  // no overshoot to work off
    // Moving 16 points down from the clamped end gives 1 − 16/160 = 0.9 at once. The 100 points
    // dragged past the end are not stored.
    EXPECT_NEAR(rig.value, 0.9f, 1e-5);
    rig.drag_by(+1000);
    EXPECT_FLOAT_EQ(rig.value, 0.0f);
}

TEST(Knob, DragContinuesOutsideTheKnob) {
    KnobRig rig;
    rig.ui.press();
    rig.step();
    rig.ui.move(ImVec2(rig.centre.x + 300, rig.centre.y - 16));
    rig.step();
    EXPECT_TRUE(rig.last.dragged);
    // Only the 16 points upward count, giving 0.25 + 0.1; the 300 points sideways, well outside
    // the knob, are ignored.
    EXPECT_NEAR(rig.value, 0.35f, 1e-5);
}

TEST(Knob, SingleClickChangesNothing) {
    KnobRig rig;
    rig.ui.press();
    rig.step();
    rig.ui.release();
    rig.step();
    EXPECT_TRUE(rig.last.clicked);
    EXPECT_FALSE(rig.last.changed);
    EXPECT_FLOAT_EQ(rig.value, 0.25f);
}

TEST(Knob, DoubleClickRestoresTheDefaultExactly) {
    KnobRig rig;
    rig.value = 0.8123f;
    // Two press-and-release pairs, one frame apart, make a double click.
    for (int click = 0; click < 2; ++click) {
        rig.ui.press();
        rig.step();
        rig.ui.release();
        rig.step();
    }
    // An exact equality check, so the default must be set exactly rather than reached by
    // accumulated drag steps.
    EXPECT_EQ(rig.value, 0.5f);
}

TEST(Knob, SecondaryButtonDoesNotTurnIt) {
    KnobRig rig;
    rig.ui.press(1);
    rig.step();
    EXPECT_TRUE(rig.last.secondary_clicked);
    // Dragging 80 points up with only the secondary button held neither drags the knob nor changes
    // its value.
    rig.drag_by(-80);
    EXPECT_FALSE(rig.last.dragged);
    EXPECT_FLOAT_EQ(rig.value, 0.25f);
}

TEST(Knob, WheelLeavesTheValue) {
    KnobRig rig;
    rig.ui.wheel(3);
    rig.step();
    EXPECT_FLOAT_EQ(rig.value, 0.25f);
}

TEST(Knob, ValueArcIsHotWhileHoveredAndAccentOtherwise) {
    KnobRig rig;
    EXPECT_GT(rig.ui.count(theme::HOT), 0);
    EXPECT_EQ(rig.ui.count(theme::ACCENT), 0);
    // A pointer at (600, 600) lies outside the knob, so the value arc is no longer hovered.
    rig.ui.move(ImVec2(600, 600));
    rig.step();
    EXPECT_EQ(rig.ui.count(theme::HOT), 0);
    EXPECT_GT(rig.ui.count(theme::ACCENT), 0);
}

TEST(Knob, EqualiserKnobsKeepTheirOwnValues) {
    test::HeadlessUi ui;
    float eq[3] = {0, 0, 0};
    theme::Response responses[3];
    const auto step = [&] {
        ui.frame([&] {
            responses[0] = theme::knob(eq[0], "AIGUS", -26, 6, 0);
            responses[1] = theme::knob(eq[1], "MÉDIUMS", -26, 6, 0);
            responses[2] = theme::knob(eq[2], "GRAVES", -26, 6, 0);
        });
    };
    step();
    ui.move(responses[1].rect.GetCenter());
    step();
    ui.press();
    step();
    ui.move(ImVec2(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y + 20));
    step();
    EXPECT_FLOAT_EQ(eq[0], 0);
    // The range −26..6 spans 32, so 20 points down subtracts 32 × 20 / 160 = 4. Only the middle
    // knob, the one pressed, changes.
    EXPECT_NEAR(eq[1], -32.0f * 20 / 160, 1e-4);
    EXPECT_FLOAT_EQ(eq[2], 0);
}

}  // namespace
