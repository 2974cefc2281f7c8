/*
 * Tests the level meters. The vertical twenty-segment meter is theme::vu, with vu_lit working out
 * how many segments are lit and vu_segment_colour picking each segment's colour. The horizontal
 * bar is app::hbar, with hbar_colour picking its colour. Logic is checked case by case, and
 * geometry by counting vertices of each colour and reading their bounds in a HeadlessUi frame.
 */
#include "theme/meter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/hbar.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

// Converts decibels to linear amplitude, so −20 dB gives 0.1 and 0 dB gives 1.
float from_db(float db) {
    return std::pow(10.0f, db / 20.0f);
}

TEST(Vu, LitSegments) {
    struct Case {
        float level;
        int lit;
    };
    // Segment k lights from −39 + 2k dB. Each boundary is tested 0.02 dB either side: segment 13
    // from −13 dB, 17 from −5 dB, 19 from −1 dB. Zero, negative and tiny levels light none, and
    // levels of 1 and above light all twenty.
    const Case cases[] = {
        {0.0f, 0},          {-1.0f, 0},        {0.000001f, 0},    {0.00001f, 0},
        {from_db(-39.02f), 0}, {from_db(-38.98f), 1},  // segment 0 lights from −39 dB
        {from_db(-13.02f), 13}, {from_db(-12.98f), 14}, // the first HOT segment (13) from −13 dB
        {from_db(-5.02f), 17},  {from_db(-4.98f), 18},  // the first white segment (17) from −5 dB
        {from_db(-1.02f), 19},  {from_db(-0.98f), 20},  // all twenty from −1 dB
        {1.0f, 20},         {4.0f, 20},
    };
    for (const Case& c : cases) EXPECT_EQ(theme::vu_lit(c.level), c.lit) << "level " << c.level;
}

TEST(Vu, SegmentColours) {
    // Segments 0 to 12 are ACCENT, 13 to 16 HOT and 17 to 19 WHITE. A segment at or past the
    // second argument, the lit count, is DARKER.
    EXPECT_EQ(theme::vu_segment_colour(0, 20), theme::ACCENT);
    EXPECT_EQ(theme::vu_segment_colour(12, 20), theme::ACCENT);
    EXPECT_EQ(theme::vu_segment_colour(13, 20), theme::HOT);
    EXPECT_EQ(theme::vu_segment_colour(16, 20), theme::HOT);
    EXPECT_EQ(theme::vu_segment_colour(17, 20), theme::WHITE);
    EXPECT_EQ(theme::vu_segment_colour(19, 20), theme::WHITE);
    EXPECT_EQ(theme::vu_segment_colour(5, 5), theme::DARKER);
    EXPECT_EQ(theme::vu_segment_colour(0, 0), theme::DARKER);
}

TEST(Vu, DrawsTwentySegmentsInsideItsArea) {
    test::HeadlessUi ui;
    theme::Response r;
    ui.frame([&] { r = theme::vu(1.0f, 200); });
    EXPECT_FLOAT_EQ(r.rect.GetWidth(), 10);
    EXPECT_FLOAT_EQ(r.rect.GetHeight(), 200);
    // Square segments are four vertices each.
    EXPECT_EQ(ui.count(theme::ACCENT), 13 * 4);
    EXPECT_EQ(ui.count(theme::HOT), 4 * 4);
    EXPECT_EQ(ui.count(theme::WHITE), 3 * 4);
    const ImRect lit = ui.bounds(theme::ACCENT);
    EXPECT_FLOAT_EQ(lit.Min.x, r.rect.Min.x + 1);
    EXPECT_FLOAT_EQ(lit.Max.x, r.rect.Max.x - 1);
    EXPECT_FLOAT_EQ(lit.Max.y, r.rect.Max.y - 1);        // bottom segment, 1 point above the bottom
    // A 200-point meter has a 10-point pitch. Segment 12, the top ACCENT one, ends 13 pitches
    // above the bottom, inset by 1 point.
    EXPECT_FLOAT_EQ(lit.Min.y, r.rect.Max.y - 13 * 10 + 1);  // top of segment 12 (pitch 10)

    ui.frame([&] { theme::vu(0.0f, 200); });
    // At level 0 all twenty segments are unlit, so only DARKER is drawn.
    EXPECT_EQ(ui.count(theme::DARKER), 20 * 4);
    EXPECT_EQ(ui.count(theme::ACCENT), 0);
}

TEST(Vu, SegmentsOfAnyHeightEndOnWholePixels) {
    // Heights that twenty does not divide: each segment's edges on whole pixels, the segments as
    // even as that allows, 2 points apart.
    for (const float height : {197.0f, 213.0f, 150.5f}) {
        SCOPED_TRACE(height);
        test::HeadlessUi ui;
        theme::Response r;
        ui.frame([&] { r = theme::vu(0.0f, height); });
        std::vector<float> edges;
        for (const ImDrawVert& v : ui.list().VtxBuffer) {
            if (v.col != theme::DARKER) continue;
            // An exact comparison works because a whole-pixel y is unchanged by rounding.
            EXPECT_EQ(v.pos.y, std::round(v.pos.y)) << "a segment's edge between two pixels";
            edges.push_back(v.pos.y);
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        // Each segment adds a distinct top and bottom y, and none are shared, so twenty segments
        // give 40 values.
        ASSERT_EQ(edges.size(), 40u) << "a top and a bottom per segment";
        // The top may land half a pixel off, as with the 150.5-point height, while the bottom is
        // pinned exactly 1 point above the rect's bottom.
        EXPECT_NEAR(edges.front(), r.rect.Min.y + 1, 0.5f);
        EXPECT_EQ(edges.back(), r.rect.Max.y - 1);
        for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
            // For 197 points, each segment is near 197/20 − 2 = 7.85 points tall, so 7 or 8
            // passes.
            EXPECT_NEAR(edges[i + 1] - edges[i], r.rect.GetHeight() / 20 - 2, 1.0f) << "segment " << i / 2;
            if (i + 2 < edges.size()) {
                EXPECT_EQ(edges[i + 2] - edges[i + 1], 2) << "gap " << i / 2;
            }
        }
    }
}

TEST(Hbar, ColourByLevel) {
    struct Case {
        float db;
        ImU32 colour;
    };
    const Case cases[] = {
        {0.0f, theme::WHITE}, {-0.99f, theme::WHITE}, {-1.0f, theme::HOT},   {-5.99f, theme::HOT},
        {-6.0f, theme::ACCENT}, {-20.0f, theme::ACCENT}, {-100.0f, theme::ACCENT},
    };
    for (const Case& c : cases) EXPECT_EQ(app::hbar_colour(c.db), c.colour) << c.db << " dB";
}

TEST(Hbar, FillsTheLevelsShareOfTheAvailableWidthLessSixteen) {
    test::HeadlessUi ui;
    theme::Response r;
    float available = 0;
    ui.frame([&] {
        available = ImGui::GetContentRegionAvail().x;
        // Level 0.1 is −20 dB, the middle of the −40..0 dB scale, so the fill covers half the bar.
        r = app::hbar(0.1f);  // −20 dB: half of −40..0
    });
    EXPECT_FLOAT_EQ(r.rect.GetWidth(), available - 16);
    EXPECT_FLOAT_EQ(r.rect.GetHeight(), 8);
    const ImRect fill = ui.bounds(theme::ACCENT);
    // The bar is 16 points short of the available width. The 1.01 tolerance allows for the edge's
    // anti-aliased fringe.
    EXPECT_NEAR(fill.GetWidth(), (available - 16) * 0.5f, 1.01);  // less the anti-aliased fringe
    EXPECT_NEAR(fill.Min.x, r.rect.Min.x, 0.51);

    // Level 0 draws no fill in any of the three level colours.
    ui.frame([&] { app::hbar(0.0f); });
    EXPECT_EQ(ui.count(theme::ACCENT), 0);
    EXPECT_EQ(ui.count(theme::HOT), 0);
    EXPECT_EQ(ui.count(theme::WHITE), 0);

    ui.frame([&] { app::hbar(2.0f); });  // above full scale: full width, white
    EXPECT_NEAR(ui.bounds(theme::WHITE).GetWidth(), available - 16, 1.01);
}

}  // namespace
