#include "theme/toggle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "theme/draw_text.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

// Hover, press and release the pointer at the centre of the rectangle that `draw` allocates; returns
// whether the release frame reported a click. `draw` returns the widget's response.
template <typename Draw>
bool click(test::HeadlessUi& ui, Draw draw) {
    theme::Response response;
    ui.frame([&] { response = draw(); });
    ui.move(response.rect.GetCenter());
    ui.frame([&] { response = draw(); });
    ui.press();
    ui.frame([&] { response = draw(); });
    ui.release();
    ui.frame([&] { response = draw(); });
    return response.clicked;
}

TEST(Toggle, ClickFlipsTheCallersFlag) {
    test::HeadlessUi ui;
    bool on = false;
    const auto draw = [&] {
        auto r = theme::toggle(on, "SYNC", 64);
        if (r.clicked) on = !on;
        return r;
    };
    EXPECT_TRUE(click(ui, draw));
    EXPECT_TRUE(on);
    EXPECT_TRUE(click(ui, draw));
    EXPECT_FALSE(on);
}

TEST(Toggle, IsExactlyTheWidthBy28) {
    test::HeadlessUi ui;
    theme::Response r;
    ui.frame([&] { r = theme::toggle(false, "PFL", 73); });
    EXPECT_FLOAT_EQ(r.rect.GetWidth(), 73);
    EXPECT_FLOAT_EQ(r.rect.GetHeight(), 28);
}

TEST(Toggle, SelectedIsFilledWithAccentAndOutlinedHot) {
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    ui.frame([&] { theme::toggle(true, "SYNC", 64); });
    EXPECT_GT(ui.count(theme::ACCENT), 0);
    EXPECT_GT(ui.count(theme::HOT), 0);
    EXPECT_GT(ui.count(theme::WHITE), 0);  // text
    ui.frame([&] { theme::toggle(false, "SYNC", 64); });
    EXPECT_EQ(ui.count(theme::ACCENT), 0);
    EXPECT_GT(ui.count(theme::PANEL), 0);
    EXPECT_GT(ui.count(theme::BORDER), 0);
}

TEST(IconToggle, ClickIsReported) {
    test::HeadlessUi ui;
    int clicks = 0;
    const auto draw = [&] {
        auto r = theme::icon_toggle(false, theme::ICON_PLAY, "##play", ImVec2(40, 28));
        if (r.clicked) ++clicks;
        return r;
    };
    EXPECT_TRUE(click(ui, draw));
    EXPECT_EQ(clicks, 1);
}

TEST(IconToggle, HoldingThePointerLightsTheFillButNotTheOutline) {
    test::HeadlessUi ui;
    theme::Response r;
    const auto draw = [&] { r = theme::icon_toggle(false, theme::ICON_STOP, "##stop", ImVec2(40, 28)); };
    ui.frame(draw);
    ui.move(r.rect.GetCenter());
    ui.frame(draw);
    EXPECT_GT(ui.count(theme::DARKER), 0);  // hovered fill
    EXPECT_GT(ui.count(theme::WEAK), 0);    // hovered outline
    ui.press();
    ui.frame(draw);
    EXPECT_TRUE(r.held);
    EXPECT_GT(ui.count(theme::ACCENT), 0);
    EXPECT_EQ(ui.count(theme::HOT), 0);
    EXPECT_GT(ui.count(theme::WHITE), 0);   // ink
}

TEST(Toggle, ARowOfSharesOfTheWidthLandsOnWholePixelsWithoutDrifting) {
    // Six toggles of a third of 100 points each, as rows split a column's width: every edge on the
    // whole pixel nearest to where the shares put it, however many come before it.
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    const float width = 100.0f / 3;
    const float spacing = 6;
    const char* const labels[] = {"1", "2", "3", "4", "5", "6"};
    float left = 0;
    std::vector<theme::Response> placed;
    ui.frame([&] {
        left = ImGui::GetCursorScreenPos().x;
        for (const char* label : labels) {
            if (!placed.empty()) ImGui::SameLine(0, spacing);
            placed.push_back(theme::toggle(false, label, width));
        }
    });
    ASSERT_EQ(placed.size(), 6u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        const ImRect& r = placed[i].rect;
        const float from = left + static_cast<float>(i) * (width + spacing);
        EXPECT_EQ(r.Min.x, std::round(r.Min.x));
        EXPECT_EQ(r.Max.x, std::round(r.Max.x));
        EXPECT_NEAR(r.Min.x, from, 0.5f + test::EDGE_EXACT);
        EXPECT_NEAR(r.Max.x, from + width, 0.5f + test::EDGE_EXACT);
        // What is painted is that rectangle: its fill's edges are the rectangle's.
        const ImRect fill = ui.edges(theme::PANEL, ImRect(r.Min.x - 0.5f, r.Min.y - 1, r.Max.x + 0.5f, r.Max.y + 1));
        EXPECT_NEAR(fill.Min.x, r.Min.x, test::EDGE_EXACT);
        EXPECT_NEAR(fill.Max.x, r.Max.x, test::EDGE_EXACT);
    }
}

TEST(IconToggle, EmptyLabelCentresTheIconAlone) {
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    theme::Response r;
    // Icon 8 is the square from (L + 1, T + 1) to (R − 1, B − 1) of the 10-point box.
    ui.frame([&] { r = theme::icon_toggle(false, theme::ICON_STOP, "##stop", ImVec2(40, 28)); });
    const ImRect square = ui.bounds(theme::TEXT, r.rect);
    EXPECT_NEAR(square.GetCenter().x, r.rect.GetCenter().x, 0.51);
    EXPECT_NEAR(square.GetCenter().y, r.rect.GetCenter().y, 0.51);
    EXPECT_NEAR(square.GetWidth(), 7.5, 0.51);  // 8 points, less the anti-aliased fringe
}

TEST(IconToggle, LabelAndIconAreCentredTogether) {
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    theme::Response r;
    float label_width = 0;
    ui.frame([&] {
        r = theme::icon_toggle(false, theme::ICON_STOP, "REC", ImVec2(120, 28));
        label_width = theme::text_size(platform::Family::Proportional, 13, "REC").x;
    });
    // The icon's 10-point box where the pair is centred, to the nearest pixel: its square on whole
    // pixels, so that its edges are sharp.
    const float x0 = r.rect.GetCenter().x - (label_width + 10 + 6) / 2;
    const ImRect square = ui.edges(theme::TEXT, ImRect(r.rect.Min, ImVec2(x0 + 10.5f, r.rect.Max.y)));
    EXPECT_NEAR(square.Min.x, x0 + 1, 0.5f + test::EDGE_EXACT);
    EXPECT_NEAR(square.GetWidth(), 8, test::EDGE_EXACT);
    EXPECT_NEAR(square.Min.x, std::round(square.Min.x), test::EDGE_EXACT) << "on a whole pixel";
    EXPECT_NEAR(square.Min.y, std::round(square.Min.y), test::EDGE_EXACT) << "on a whole pixel";
}

TEST(IconToggle, ALabelTooLongForTheButtonStaysInsideIt) {
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    theme::Response r;
    // "REVERSE" needs about 60 points beside its icon; the button has 59 in all.
    ui.frame([&] { r = theme::icon_toggle(false, theme::ICON_REVERSE, "REVERSE", ImVec2(59, 28)); });
    const ImRect ink = ui.bounds(theme::TEXT);
    EXPECT_GE(ink.Min.x, r.rect.Min.x);
    EXPECT_LE(ink.Max.x, r.rect.Max.x);
    EXPECT_GT(ink.GetWidth(), 40) << "the icon and the start of the label are drawn";
}

TEST(IconToggle, SelectedIsOutlinedHot) {
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    ui.frame([&] { theme::icon_toggle(true, theme::ICON_RECORD, "##rec", ImVec2(40, 28)); });
    EXPECT_GT(ui.count(theme::ACCENT), 0);
    EXPECT_GT(ui.count(theme::HOT), 0);
}

}  // namespace
