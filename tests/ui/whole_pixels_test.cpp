// The main window drawn headless at window sizes whose shares of the width are not whole: every
// outline it draws (buttons, toggles, fields, rails, the columns' frames) lies on whole pixels, so
// that no frame is blurred over two pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "support/drawn_shapes.h"

namespace {

// Whether `v` lies halfway between two whole pixels, as the middle of a 1-point stroke on a pixel.
bool on_a_pixel(float v) {
    return std::fabs(v - std::floor(v) - 0.5f) < 0.01f;
}

TEST(WholePixels, EveryOutlineOfTheMainWindowCoversWholePixels) {
    for (const ImVec2 size : {ImVec2(1600, 940), ImVec2(1601, 941), ImVec2(1333, 777), ImVec2(1100, 680)}) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        app_test::Frames frames;
        ImGui::GetIO().DisplaySize = size;
        app::App app;
        app.library.emplace();
        for (const char* title : {"Aube", "Midi"}) {
            library::Track t;
            t.title = title;
            t.path = std::string("/musique/") + title + ".flac";
            app.library->tracks.push_back(std::move(t));
        }
        app.filtered = {0, 1};
        for (int i = 0; i < 3; ++i) frames.frame(app);

        int seen = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        ASSERT_NE(data, nullptr);
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList& list = *data->CmdLists[l];
            for (const test_support::DrawnOutline& drawn : test_support::drawn_outlines(list)) {
                const ImRect& outline = drawn.path;
                ++seen;
                EXPECT_TRUE(on_a_pixel(outline.Min.x) && on_a_pixel(outline.Min.y) && on_a_pixel(outline.Max.x) &&
                            on_a_pixel(outline.Max.y))
                    << (list._OwnerName ? list._OwnerName : "?") << ": outline (" << outline.Min.x << ", "
                    << outline.Min.y << ") - (" << outline.Max.x << ", " << outline.Max.y << ")";
            }
        }
        EXPECT_GT(seen, 50) << "the decks' buttons and the columns' frames were read";
    }
}

}  // namespace
