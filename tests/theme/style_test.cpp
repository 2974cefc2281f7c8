/*
 * Tests theme::apply on a bare ImGuiStyle with no context involved. The first test shows apply
 * sets every colour and the item spacing, whatever the style held before. The second pins specific
 * widget colours to palette entries and sets the spacing, padding, rounding and border values.
 */
#include "theme/style.h"

#include <cstring>

#include <gtest/gtest.h>

#include "theme/palette.h"

namespace {

TEST(Apply, LightStyleBeforehandStillGivesTheDarkRedStyle) {
    ImGuiStyle from_light;
    ImGui::StyleColorsLight(&from_light);
    from_light.ItemSpacing = ImVec2(20, 20);
    // Starting from the light preset with changed spacing, apply must still produce the dark
    // style.
    theme::apply(from_light);

    ImGuiStyle from_default;
    theme::apply(from_default);

    // Comparing the two colour arrays byte for byte proves no colour survives from the light
    // preset.
    EXPECT_EQ(std::memcmp(from_light.Colors, from_default.Colors, sizeof from_light.Colors), 0);
    EXPECT_EQ(from_light.ItemSpacing.x, from_default.ItemSpacing.x);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(from_light.Colors[ImGuiCol_WindowBg]), theme::BG);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(from_light.Colors[ImGuiCol_Text]), theme::TEXT);
}

// Hovered buttons use DARKER and active ones DARK, on a PANEL base; spacing is 6 by 5 and frame
// padding 8 by 3.
TEST(Apply, WidgetStatesAndSpacing) {
    ImGuiStyle style;
    theme::apply(style);
    const auto colour = [&](ImGuiCol c) { return ImGui::ColorConvertFloat4ToU32(style.Colors[c]); };
    EXPECT_EQ(colour(ImGuiCol_Button), theme::PANEL);
    EXPECT_EQ(colour(ImGuiCol_ButtonHovered), theme::DARKER);
    EXPECT_EQ(colour(ImGuiCol_ButtonActive), theme::DARK);
    EXPECT_EQ(colour(ImGuiCol_FrameBg), theme::PANEL);
    EXPECT_EQ(colour(ImGuiCol_Border), theme::BORDER);
    EXPECT_EQ(colour(ImGuiCol_PopupBg), theme::PANEL);
    EXPECT_EQ(colour(ImGuiCol_Header), theme::DARK);
    EXPECT_EQ(style.ItemSpacing.x, 6);
    EXPECT_EQ(style.ItemSpacing.y, 5);
    EXPECT_EQ(style.FramePadding.x, 8);
    EXPECT_EQ(style.FramePadding.y, 3);
    EXPECT_EQ(style.FrameRounding, 2);
    EXPECT_EQ(style.FrameBorderSize, 1);
}

}  // namespace
