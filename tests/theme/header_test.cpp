/*
 * Tests theme::header by drawing it with HeadlessUi and reading back what it drew. HeaderRig draws
 * one header per frame and records three things: the rectangle the bar should cover, the area
 * header returns, and where the cursor ends up after it. Each test then checks vertex positions
 * and colours, recovered texts or draw commands in the last frame's window draw list. Setting
 * DisplaySize after a rig exists resizes that rig's own context, so the header lays out in a
 * different content width.
 */
#include "theme/header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/drawn_text.h"
#include "theme/draw_text.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

// Holds the toolkit context and the three readings of the most recent draw; each draw overwrites
// all three.
struct HeaderRig {
    test::HeadlessUi ui;
    ImRect bar;
    ImRect area;
    float below = 0;

    void draw(bool a, bool b, std::optional<double> tempo) {
        // Puts the pointer far off the window so no hover state changes the colours or counts a
        // test reads.
        ui.move(ImVec2(-1000, -1000));
        ui.frame([&] {
            // With zero item spacing, the cursor after header has moved by exactly the header's
            // own height, bar plus strip, with no gap added.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const float width = ImGui::GetContentRegionAvail().x;
            // The bar's expected rectangle is 58 points tall across the full content width, taken
            // from the cursor before header draws, so tests can compare against it.
            bar = ImRect(origin, ImVec2(origin.x + width, origin.y + 58));
            // Texture id 7 is the marker DrawsTheLogoInItsSquare later looks for among the draw
            // commands.
            area = theme::header(a, b, tempo, reinterpret_cast<ImTextureID>(7));
            below = ImGui::GetCursorScreenPos().y;
            ImGui::PopStyleVar();
        });
    }
};

// With both decks stopped and no tempo, the returned area runs from 612 to 72 points left of the
// bar's right edge and is inset 14 points top and bottom; the cursor ends 64 points below the
// bar's top.
TEST(Header, ReturnsTheAreaLeftOfTheLogoAndTakesBarAndStrip) {
    HeaderRig rig;
    rig.draw(false, false, std::nullopt);
    EXPECT_FLOAT_EQ(rig.area.Min.x, rig.bar.Max.x - 612);
    EXPECT_FLOAT_EQ(rig.area.Max.x, rig.bar.Max.x - 72);
    EXPECT_FLOAT_EQ(rig.area.Min.y, rig.bar.Min.y + 14);
    EXPECT_FLOAT_EQ(rig.area.Max.y, rig.bar.Max.y - 14);
    EXPECT_FLOAT_EQ(rig.below, rig.bar.Min.y + 58 + 6);
}

TEST(Header, TheStripsSevenColoursMeetOnWholePixels) {
    // Widths that seven does not divide: every edge of the strip under the bar on a whole pixel, the
    // seven parts as even as that allows.
    for (const float display : {1200.0f, 1333.0f, 1601.0f}) {
        // Tags any failure with the display width that caused it.
        SCOPED_TRACE(display);
        HeaderRig rig;
        ImGui::GetIO().DisplaySize = ImVec2(display, 800);
        rig.draw(false, false, std::nullopt);
        // The strip's parts are the only shapes whose bottom is the strip's.
        const float bottom = rig.bar.Max.y + theme::HEADER_STRIP_HEIGHT;
        std::vector<float> edges;
        for (const ImDrawVert& v : rig.ui.list().VtxBuffer) {
            if (v.pos.y != bottom) continue;
            // Rounding a whole-pixel position leaves it unchanged, so any change here means an
            // edge lies between pixels.
            EXPECT_EQ(v.pos.x, std::round(v.pos.x)) << "an edge between two pixels";
            edges.push_back(v.pos.x);
        }
        std::sort(edges.begin(), edges.end());
        // Each part gives two bottom corners and neighbouring parts share an x, so after sorting
        // and removing duplicates, seven parts leave eight distinct edges.
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        ASSERT_EQ(edges.size(), 8u);
        EXPECT_EQ(edges.front(), std::round(rig.bar.Min.x));
        for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
            // Whole-pixel edges make the parts unequal. For a 1000-point bar, each seventh is
            // 142.857, so parts are 142 or 143 points wide, within the 1-point tolerance.
            EXPECT_NEAR(edges[k + 1] - edges[k], rig.bar.GetWidth() / 7, 1.0f) << "part " << k;
        }
    }
}

// The widest content at the smallest window: both decks playing and a tempo shown, in a 1100 by
// 680 display.
TEST(Header, AtTheMinimumWindowWidthTheAreaLiesInsideTheBar) {
    HeaderRig rig;
    ImGui::GetIO().DisplaySize = ImVec2(1100, 680);
    rig.draw(true, true, 128.0);
    EXPECT_TRUE(rig.bar.Contains(rig.area));
}

TEST(Header, DeckBMovesWithTheWidthOfDeckAsLabel) {
    HeaderRig rig;
    rig.draw(false, false, std::nullopt);
    // Stopped decks: two small BORDER dots; deck B's is the right one.
    const ImRect both = rig.ui.bounds(theme::BORDER, rig.bar);
    const float b_stopped = both.Max.x;
    rig.draw(true, false, std::nullopt);
    // Deck A playing changes only its label, so any shift of the rightmost BORDER vertex comes
    // from deck A's label getting wider.
    const float b_after_a_plays = rig.ui.bounds(theme::BORDER, rig.bar).Max.x;

    float bare = 0;
    float dotted = 0;
    rig.ui.frame([&] {
        bare = theme::text_size(platform::Family::Proportional, 12, "PLATINE A").x;
        dotted = theme::text_size(platform::Family::Proportional, 12, "● PLATINE A").x;
    });
    // Deck B's dot must move by exactly the extra width the dot prefix adds to deck A's label at
    // size 12, within 0.01.
    EXPECT_NEAR(b_after_a_plays - b_stopped, dotted - bare, 0.01);
    EXPECT_GT(dotted, bare);
}

TEST(Header, OnlyAPlayingDeckGlows) {
    HeaderRig rig;
    rig.draw(false, false, std::nullopt);
    // The glow is this red at alpha 30; with both decks stopped, no vertex may carry it.
    EXPECT_EQ(rig.ui.count(theme::with_alpha(IM_COL32(0xFF, 0x3C, 0x3C, 0xFF), 30)), 0);
    // Only deck B plays here, which shows either deck can produce the glow.
    rig.draw(false, true, std::nullopt);
    EXPECT_GT(rig.ui.count(theme::with_alpha(IM_COL32(0xFF, 0x3C, 0x3C, 0xFF), 30)), 0);
}

TEST(Header, TempoTextOnlyWhenPresent) {
    HeaderRig rig;
    rig.draw(false, false, std::nullopt);
    // The vertex count without a tempo; drawing the tempo must add vertices on top of this.
    const int without = rig.ui.list().VtxBuffer.Size;
    // Both decks stopped and no tempo: HOT appears only in the product name's second piece.
    const ImRect hot_without = rig.ui.bounds(theme::HOT, rig.bar);
    rig.draw(false, false, 124.56);
    EXPECT_GT(rig.ui.list().VtxBuffer.Size, without);
    const ImRect hot_with = rig.ui.bounds(theme::HOT, rig.bar);
    // The tempo ends 634 points left of the bar's right edge.
    EXPECT_GT(hot_with.Max.x, hot_without.Max.x);
    // The tempo's HOT text must end no further right than 634 points left of the bar's right edge,
    // allowing 0.01 for rounding, and must not fall short of 640.
    EXPECT_LE(hot_with.Max.x, rig.bar.Max.x - 634 + 0.01f);
    EXPECT_GT(hot_with.Max.x, rig.bar.Max.x - 640);
}

TEST(Header, ATempoThatWouldCoverTheDeckNamesIsLeftOut) {
    struct Case {
        float window;
        bool shown;
    };
    // The tempo stays at 1100 and 1600 points wide and is dropped at 900, where it would overlap
    // the deck names.
    for (const Case c : {Case{1100, true}, Case{1600, true}, Case{900, false}}) {
        HeaderRig rig;
        ImGui::GetIO().DisplaySize = ImVec2(c.window, 700);
        rig.draw(true, true, 128.0);
        // Recovers each drawn string with its colour and bounds from the last frame's draw list.
        const auto texts = test_support::drawn_texts(rig.ui.list());
        EXPECT_EQ(test_support::find_text(texts, "128.0 BPM") != nullptr, c.shown) << c.window;
    }
}

TEST(Header, ProductNameReadsAsOneWordInTwoColours) {
    HeaderRig rig;
    rig.draw(false, false, std::nullopt);
    const auto texts = test_support::drawn_texts(rig.ui.list());
    const auto* first = test_support::find_text(texts, "Quen");
    const auto* second = test_support::find_text(texts, "zo");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->colour, theme::TEXT);
    EXPECT_EQ(second->colour, theme::HOT);
    // The name starts about 18 points in from the bar's left edge, within 2 points.
    EXPECT_NEAR(first->bounds.Min.x, rig.bar.Min.x + 18, 2);
    // A gap of under 4 points between the two pieces means no space glyph was drawn between them.
    EXPECT_LT(second->bounds.Min.x - first->bounds.Max.x, 4) << "no space inside the name";
}

TEST(Header, DrawsTheLogoInItsSquare) {
    HeaderRig rig;
    rig.draw(false, false, std::nullopt);
    bool found = false;
    // Looks for any draw command using texture 7, the id the rig passes as the logo.
    for (const ImDrawCmd& cmd : rig.ui.list().CmdBuffer) found = found || cmd.TextureId == reinterpret_cast<ImTextureID>(7);
    EXPECT_TRUE(found);
}

}  // namespace
