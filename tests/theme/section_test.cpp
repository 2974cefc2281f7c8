/*
 * Tests theme::upper and theme::section. Upper-casing is checked on accented letters, on ß
 * becoming SS and on an empty string. A section's height is measured as how far the cursor moves
 * down while one section is drawn.
 */
#include "theme/section.h"

#include <gtest/gtest.h>

#include "theme/headless_ui.h"
#include "theme/palette.h"

namespace {

TEST(Upper, FullUnicodeCaseMapping) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Égaliseur 16 bandes", "ÉGALISEUR 16 BANDES"},
        {"Mixer", "MIXER"},
        {"Effets", "EFFETS"},
        {"Lecture simple", "LECTURE SIMPLE"},
        {"straße", "STRASSE"},
        {"œuvre à çà", "ŒUVRE À ÇÀ"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(theme::upper(c.in), c.out);
}

// How far the cursor moves down for a section titled `title`, drawn in one frame of `ui`.
float section_advance(test::HeadlessUi& ui, const char* title) {
    float before = 0;
    float after = 0;
    ui.frame([&] {
        before = ImGui::GetCursorPosY();
        theme::section(title);
        after = ImGui::GetCursorPosY();
    });
    // Measures within a single frame, so the difference is only what section itself took.
    return after - before;
}

TEST(Section, OneHotLabelLineOfSize11) {
    test::HeadlessUi ui;
    // One line of 11 points plus the style's vertical item spacing, with HOT text drawn.
    EXPECT_FLOAT_EQ(section_advance(ui, "Mixer"), 11 + ImGui::GetStyle().ItemSpacing.y);
    EXPECT_GT(ui.count(theme::HOT), 0);
}

TEST(Section, EmptyTitleStillTakesItsLine) {
    test::HeadlessUi ui;
    // An empty title still moves the cursor by the full line.
    EXPECT_FLOAT_EQ(section_advance(ui, ""), 11 + ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace
