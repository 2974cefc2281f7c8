// The layout helpers fed widths and offsets that are not whole (a share of the available width, a
// text's width, an odd difference halved, a sum a hair below a whole number): what they place lands
// on whole pixels, within half a pixel of where the layout asked for it, and never past the width
// it shares.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

using test::EDGE_EXACT;

constexpr ui::FrameStyle STYLE{theme::PANEL, theme::HOT, 4};

bool whole(float v) {
    return std::fabs(v - std::round(v)) <= EDGE_EXACT;
}

// A frame `width` wide at the cursor with a 10-point item inside. Return: the frame's rectangle.
ImRect framed(float width) {
    ui::Framed frame(width, STYLE);
    ImGui::Dummy(ImVec2(10, 10));
    return frame.end(ImGui::GetID("cadre")).rect;
}

TEST(Framed, ItsFillAndStrokeLandOnWholePixelsWhateverItsWidth) {
    struct Case {
        float width;
        float whole;  // the frame's width on whole pixels
    };
    // A width a hair below a whole number (the last bits of a sum of shares) keeps that whole pixel.
    for (const Case c : {Case{250, 250}, Case{250.5f, 250}, Case{243.99997f, 244}, Case{244.00003f, 244},
                         Case{301.25f, 301}, Case{356.75f, 356}}) {
        const float width = c.width;
        SCOPED_TRACE(width);
        test::HeadlessUi ui;
        ImVec2 origin;
        ImRect rect;
        ui.frame([&] {
            origin = ImGui::GetCursorScreenPos();
            rect = framed(width);
        });
        ASSERT_TRUE(whole(origin.x) && whole(origin.y));
        const ImRect fill = ui.edges(theme::PANEL);
        EXPECT_NEAR(fill.Min.x, origin.x, EDGE_EXACT);
        EXPECT_NEAR(fill.Min.y, origin.y, EDGE_EXACT);
        EXPECT_TRUE(whole(fill.Max.x) && whole(fill.Max.y)) << fill.Max.x << " " << fill.Max.y;
        EXPECT_LE(fill.Max.x, origin.x + width + EDGE_EXACT) << "never past its width";
        EXPECT_NEAR(fill.Max.x, origin.x + c.whole, EDGE_EXACT);
        EXPECT_NEAR(rect.Max.x, fill.Max.x, EDGE_EXACT) << "the rectangle reported is the one painted";
        // A 1-point stroke on the outermost pixels: the toolkit draws it as a band whose vertices lie
        // 1.5 points either side of its middle, half a point inside the fill's edge.
        const ImRect stroke = ui.bounds(theme::HOT);
        EXPECT_NEAR(stroke.Min.x, fill.Min.x - 1, EDGE_EXACT);
        EXPECT_NEAR(stroke.Min.y, fill.Min.y - 1, EDGE_EXACT);
        EXPECT_NEAR(stroke.Max.x, fill.Max.x + 1, EDGE_EXACT);
        EXPECT_NEAR(stroke.Max.y, fill.Max.y + 1, EDGE_EXACT);
    }
}

TEST(Framed, ColumnsSharingAWidthEndWithinItOnWholePixels) {
    // Two columns of what a third leaves, as the centre lays out the decks around the mixer.
    for (const float available : {965.0f, 966.0f, 967.0f, 1280.5f}) {
        SCOPED_TRACE(available);
        test::HeadlessUi ui;
        const float spacing = 6;
        const float side = (available - 240 - 2 * spacing) / 2;
        float left = 0;
        std::vector<ImRect> columns;
        ui.frame([&] {
            left = ImGui::GetCursorScreenPos().x;
            ui::Region region(available);
            columns.push_back(framed(side));
            ImGui::SameLine(0, spacing);
            columns.push_back(framed(240));
            ImGui::SameLine(0, spacing);
            columns.push_back(framed(side));
        });
        ASSERT_EQ(columns.size(), 3u);
        for (const ImRect& c : columns) {
            EXPECT_TRUE(whole(c.Min.x) && whole(c.Max.x)) << c.Min.x << " " << c.Max.x;
        }
        EXPECT_NEAR(columns[1].GetWidth(), 240, EDGE_EXACT);
        EXPECT_NEAR(columns[1].Min.x - columns[0].Max.x, spacing, EDGE_EXACT);
        EXPECT_NEAR(columns[2].Min.x - columns[1].Max.x, spacing, EDGE_EXACT);
        EXPECT_LE(columns[2].Max.x, left + available + EDGE_EXACT) << "nothing past the shared width";
        EXPECT_GT(columns[2].Max.x, left + available - 2);
    }
}

TEST(Region, ItsRightEdgeIsAWholePixelAtMostAsFarAsAsked) {
    struct Case {
        float width;
        float whole;  // the region's width on whole pixels
    };
    for (const Case c : {Case{300, 300}, Case{300.5f, 300}, Case{299.99997f, 300}, Case{123.25f, 123}}) {
        const float width = c.width;
        SCOPED_TRACE(width);
        test::HeadlessUi ui;
        float left = 0;
        float right = 0;
        ui.frame([&] {
            left = ImGui::GetCursorScreenPos().x;
            ui::Region region(width);
            right = left + ImGui::GetContentRegionAvail().x;
        });
        EXPECT_TRUE(whole(right)) << right;
        EXPECT_LE(right, left + width + EDGE_EXACT);
        EXPECT_NEAR(right, left + c.whole, EDGE_EXACT);
    }
}

TEST(Row, ItemsOfAnyHeightAreCentredOnWholePixels) {
    struct Case {
        float row;
        float item;
    };
    for (const Case c : {Case{24, 13}, Case{26, 19}, Case{25, 12.5f}, Case{20, 20}}) {
        SCOPED_TRACE(c.row);
        SCOPED_TRACE(c.item);
        test::HeadlessUi ui;
        float top = 0;
        ImRect item;
        ui.frame([&] {
            top = ImGui::GetCursorScreenPos().y;
            ui::Row row(c.row);
            row.next(c.item);
            ImGui::Dummy(ImVec2(30, c.item));
            item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
        EXPECT_TRUE(whole(item.Min.y)) << item.Min.y;
        EXPECT_NEAR(item.Min.y, top + (c.row - c.item) / 2, 0.5f + EDGE_EXACT);
    }
}

TEST(RightToLeft, ItemsAreCentredOnTheAreaOnWholePixels) {
    test::HeadlessUi ui;
    const ImRect area(100, 10, 501.5f, 37);  // 27 high: its middle is half a pixel
    std::vector<ImVec2> placed;
    ui.frame([&] {
        ui::RightToLeft row(area, 6);
        for (const ImVec2 size : {ImVec2(33.5f, 19), ImVec2(20, 22), ImVec2(41.25f, 20)}) {
            row.next(size);
            placed.push_back(ImGui::GetCursorScreenPos());
            ImGui::Dummy(size);
        }
    });
    ASSERT_EQ(placed.size(), 3u);
    for (const ImVec2 at : placed) EXPECT_TRUE(whole(at.x) && whole(at.y)) << at.x << " " << at.y;
    EXPECT_NEAR(placed[0].x, area.Max.x - 33.5f, 0.5f + EDGE_EXACT);
    EXPECT_NEAR(placed[0].y, area.GetCenter().y - 19.0f / 2, 0.5f + EDGE_EXACT);
    EXPECT_LT(placed[1].x + 20, placed[0].x) << "right to left, spaced";
}

TEST(CentreNext, AnOddRemainderStillPutsTheItemOnAWholePixel) {
    for (const float width : {101.0f, 100.0f, 57.5f}) {
        SCOPED_TRACE(width);
        test::HeadlessUi ui;
        float left = 0;
        float x = 0;
        ui.frame([&] {
            left = ImGui::GetCursorScreenPos().x;
            ui::Region region(300);
            ui::centre_next(width);
            x = ImGui::GetCursorScreenPos().x;
        });
        EXPECT_TRUE(whole(x)) << x;
        EXPECT_NEAR(x, left + (300 - width) / 2, 0.5f + EDGE_EXACT);
    }
}

TEST(WholeItem, ARowOfTheToolkitsButtonsOnSharesOfAWidthLandsOnWholePixelsWithoutDrifting) {
    // Five buttons of a third of 100 points each, 6 apart, as a deck's rows split its column.
    test::HeadlessUi ui;
    ui.move(ImVec2(900, 700));
    const float width = 100.0f / 3;
    const float spacing = 6;
    float left = 0;
    std::vector<ImRect> placed;
    ui.frame([&] {
        left = ImGui::GetCursorScreenPos().x;
        for (int i = 0; i < 5; ++i) {
            if (i > 0) ImGui::SameLine(0, spacing);
            ImGui::PushID(i);
            {
                const ui::WholeItem item(width);
                ImGui::Button("##bouton", ImVec2(item.width(), 20));
            }
            ImGui::PopID();
            placed.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
    });
    ASSERT_EQ(placed.size(), 5u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        const float from = left + static_cast<float>(i) * (width + spacing);
        EXPECT_TRUE(whole(placed[i].Min.x) && whole(placed[i].Max.x)) << placed[i].Min.x << " " << placed[i].Max.x;
        EXPECT_NEAR(placed[i].Min.x, from, 0.5f + EDGE_EXACT);
        EXPECT_NEAR(placed[i].Max.x, from + width, 0.5f + EDGE_EXACT);
    }
}

}  // namespace
