/*
 * Tests the fade combo box: the wording fade_text gives a fade length, the box's width, and that
 * clicking each list entry writes its length. The pick helper drives a test::HeadlessUi frame by
 * frame. It hovers, presses and releases on the box to open its popup, then clicks a row located
 * from the popup's first cursor position and the row pitch.
 */
#include "app/fade_combo.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "theme/headless_ui.h"

namespace {

TEST(FadeText, ShortestDecimalForm) {
    // A zero length reads as a straight cut. Other lengths print with no trailing zeros: 3 rather
    // than 3.0, and 0.625 in full.
    EXPECT_EQ(app::fade_text(0), "Enchaîné");
    EXPECT_EQ(app::fade_text(3), "Fondu 3 s");
    EXPECT_EQ(app::fade_text(10), "Fondu 10 s");
    EXPECT_EQ(app::fade_text(3.5f), "Fondu 3.5 s");
    EXPECT_EQ(app::fade_text(0.625f), "Fondu 0.625 s");
}

// Opens the combo box and clicks entry `row` of its list.
void pick(test::HeadlessUi& ui, float& secs, int row) {
    ImRect box;
    const auto draw = [&] {
        app::fade_combo(secs);
        box = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    ui.frame(draw);
    ui.move(box.GetCenter());
    ui.frame(draw);
    ui.press();
    ui.frame(draw);
    ui.release();
    ui.frame(draw);
    ui.frame(draw);  // the list is placed once it has been measured
    // ImGui names the first combo popup ##Combo_00. It must exist and be active, or the clicks
    // below land on nothing.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active);
    const float pitch = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 start = popup->DC.CursorStartPos;
    // For row 2 the click lands at start.y + 2 × pitch + 4, inside that entry's height; the x
    // offset of 10 keeps it inside the list.
    ui.move(ImVec2(start.x + 10, start.y + pitch * static_cast<float>(row) + 4));
    ui.frame(draw);
    ui.press();
    ui.frame(draw);
    ui.release();
    ui.frame(draw);
}

TEST(FadeCombo, IsEightySixWide) {
    test::HeadlessUi ui;
    float secs = 0;
    float width = 0;
    ui.frame([&] {
        app::fade_combo(secs);
        width = ImGui::GetItemRectSize().x;
    });
    EXPECT_FLOAT_EQ(width, 86);
}

TEST(FadeCombo, PickingAnEntryWritesItsLength) {
    const float expected[] = {0, 3, 6, 10};
    for (int row = 0; row < 4; ++row) {
        test::HeadlessUi ui;
        // Starting from a length that no entry holds means a match proves the click wrote it.
        float secs = 4.5f;  // from a settings file: none of the choices
        pick(ui, secs, row);
        EXPECT_EQ(secs, expected[row]) << "row " << row;
    }
}

}  // namespace
