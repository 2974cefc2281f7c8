/*
 * Checks the main window's layout through `app_test::Frames`: after a few frames of the App, it
 * looks up each panel's ImGui window by name and reads its position, size, padding, border, fill
 * and drawn vertices. Other tests resize a side panel or drag its edge and check the limits, click
 * a tool in the top bar, and read the top bar's tempo text and logo texture. The fixture's App and
 * frames persist within a test, so a resize carries over into the cases that follow it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_fixture.h"
#include "support/drawn_text.h"
#include "theme/header.h"
#include "ui/panels.h"

namespace {

// Records a failure when the window is missing but still returns null; callers either assert on it
// or use it only for reading.
ImGuiWindow* window(const char* name) {
    ImGuiWindow* found = ImGui::FindWindowByName(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class Panels : public testing::Test {
protected:
    // The tests run at least two frames before reading any window field.
    void frames_(int n) {
        for (int i = 0; i < n; ++i) frames.frame(app);
    }
    app_test::Frames frames;
    app::App app;
};

TEST_F(Panels, TileTheWindowInTheirOrder) {
    frames_(3);
    ImGuiWindow* header = window(app::HEADER_PANEL);
    ImGuiWindow* status = window(app::STATUS_PANEL);
    ImGuiWindow* library = window(app::LIBRARY_PANEL);
    ImGuiWindow* info = window(app::INFO_PANEL);
    ImGuiWindow* centre = window(app::CENTRE_PANEL);
    // Stops here if any lookup failed, before the pointers are dereferenced.
    ASSERT_TRUE(header && status && library && info && centre);

    EXPECT_EQ(header->Pos.x, 0);
    EXPECT_EQ(header->Pos.y, 0);
    EXPECT_EQ(header->Size.x, 1600);
    // The header is as high as the bar and the strip together.
    EXPECT_FLOAT_EQ(header->Size.y, theme::HEADER_HEIGHT + theme::HEADER_STRIP_HEIGHT) << "as high as the bar";

    EXPECT_EQ(status->Size.x, 1600);
    EXPECT_FLOAT_EQ(status->Pos.y + status->Size.y, 940);
    EXPECT_GT(status->Size.y, 8) << "one text line and its margins";
    EXPECT_LT(status->Size.y, 40);

    // The side and centre panels must fill the gap between the header's bottom and the status
    // bar's top.
    const float top = header->Size.y;
    const float bottom = status->Pos.y;
    EXPECT_EQ(library->Pos.x, 0);
    EXPECT_FLOAT_EQ(library->Pos.y, top);
    EXPECT_FLOAT_EQ(library->Size.x, app::LIBRARY_WIDTH);
    EXPECT_FLOAT_EQ(library->Pos.y + library->Size.y, bottom);

    EXPECT_FLOAT_EQ(info->Pos.x + info->Size.x, 1600);
    EXPECT_FLOAT_EQ(info->Size.x, app::INFO_WIDTH);
    EXPECT_FLOAT_EQ(info->Pos.y, top);

    EXPECT_FLOAT_EQ(centre->Pos.x, app::LIBRARY_WIDTH);
    // The centre takes the remaining width; with sides of 420 and 300, for example, it is 1600 −
    // 420 − 300 = 880.
    EXPECT_FLOAT_EQ(centre->Size.x, 1600 - app::LIBRARY_WIDTH - app::INFO_WIDTH);
    EXPECT_FLOAT_EQ(centre->Pos.y, top);
    EXPECT_FLOAT_EQ(centre->Size.y, bottom - top);
}

// True if any vertex in the window's draw list has exactly this colour.
bool has_colour(const ImGuiWindow* w, ImU32 colour) {
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col == colour) return true;
    }
    return false;
}

// Whether `colour` is drawn on the window's left or right edge: its border, not a scroll bar or a
// frame inside that happen to share the colour.
bool has_colour_on_edge(const ImGuiWindow* w, ImU32 colour) {
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col != colour) continue;
        // Within 1.5 points of the window's left or right x counts as on the edge.
        if (std::abs(v.pos.x - w->Pos.x) < 1.5f || std::abs(v.pos.x - (w->Pos.x + w->Size.x)) < 1.5f) return true;
    }
    return false;
}

TEST_F(Panels, FramesHaveTheirMarginsFillsAndBorders) {
    frames_(2);
    struct Case {
        const char* panel;
        ImVec2 margin;
        std::optional<ImU32> fill;
        float border;
    };
    for (const Case& c : {Case{app::HEADER_PANEL, ImVec2(0, 0), std::nullopt, 0},
                          Case{app::STATUS_PANEL, ImVec2(10, 4), app::CENTRE_FILL, 0},
                          Case{app::LIBRARY_PANEL, ImVec2(10, 10), app::SIDE_FILL, 1},
                          Case{app::INFO_PANEL, ImVec2(10, 10), app::SIDE_FILL, 1},
                          Case{app::CENTRE_PANEL, ImVec2(10, 10), app::CENTRE_FILL, 0}}) {
        ImGuiWindow* w = window(c.panel);
        EXPECT_EQ(w->WindowPadding.x, c.margin.x) << c.panel;
        EXPECT_EQ(w->WindowPadding.y, c.margin.y) << c.panel;
        EXPECT_EQ(w->WindowBorderSize, c.border) << c.panel;
        EXPECT_EQ(w->WindowRounding, 0) << c.panel;
        // The header case has no fill, so no fill colour is checked for it.
        if (c.fill) {
            EXPECT_TRUE(has_colour(w, *c.fill)) << c.panel;
        }
        // The top bar paints its unlit deck indicators in the border colour itself.
        if (std::string_view(c.panel) != app::HEADER_PANEL) {
            // A bordered panel must show the border colour on an edge, and a borderless one must
            // not.
            EXPECT_EQ(has_colour_on_edge(w, app::SIDE_BORDER), c.border > 0) << c.panel;
        }
    }
}

// Asked widths are clamped: the library to 260–600 and the info panel to 220–480, while widths
// inside those ranges are kept.
TEST_F(Panels, SidePanelsKeepTheirWidthRange) {
    frames_(2);
    struct Case {
        const char* panel;
        float asked;
        float width;
    };
    for (const Case& c :
         {Case{app::LIBRARY_PANEL, 100, 260}, Case{app::LIBRARY_PANEL, 900, 600}, Case{app::LIBRARY_PANEL, 420, 420},
          Case{app::INFO_PANEL, 50, 220}, Case{app::INFO_PANEL, 700, 480}, Case{app::INFO_PANEL, 300, 300}}) {
        // The asked height of 2000 is ignored; the height check below expects the panel to still
        // end at the status bar.
        ImGui::SetWindowSize(c.panel, ImVec2(c.asked, 2000));
        frames_(2);
        ImGuiWindow* side = window(c.panel);
        EXPECT_FLOAT_EQ(side->Size.x, c.width) << c.panel << " asked " << c.asked;
        ImGuiWindow* centre = window(app::CENTRE_PANEL);
        // Both sides are read again because an earlier case's width persists in later ones, e.g. a
        // library of 420 while the info cases run.
        const float left = window(app::LIBRARY_PANEL)->Size.x;
        const float right = window(app::INFO_PANEL)->Size.x;
        EXPECT_FLOAT_EQ(centre->Pos.x, left);
        EXPECT_FLOAT_EQ(centre->Size.x, 1600 - left - right) << "the centre takes what is left";
        EXPECT_FLOAT_EQ(side->Pos.y + side->Size.y, window(app::STATUS_PANEL)->Pos.y) << "height stays fixed";
    }
    EXPECT_FLOAT_EQ(window(app::INFO_PANEL)->Pos.x + window(app::INFO_PANEL)->Size.x, 1600);
}

TEST_F(Panels, DraggingTheLibraryEdgeStopsAtItsLimits) {
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;  // edges resize, as in the window
    ImGui::GetIO().ConfigWindowsResizeFromEdges = true;
    frames.frame(app);
    frames.frame(app);
    ImGuiWindow* library = window(app::LIBRARY_PANEL);
    const float edge = library->Pos.x + library->Size.x;
    const float y = library->Pos.y + library->Size.y / 2;
    ImGuiIO& io = ImGui::GetIO();

    // Hover, press, move in 8 equal steps and release, each in its own frame, then one more frame
    // so the resize settles.
    const auto drag_to = [&](float from, float to) {
        io.MousePos = ImVec2(from, y);
        frames.frame(app);
        io.MouseDown[0] = true;
        frames.frame(app);
        for (int step = 1; step <= 8; ++step) {
            io.MousePos = ImVec2(from + (to - from) * step / 8, y);
            frames.frame(app);
        }
        io.MouseDown[0] = false;
        frames.frame(app);
        frames.frame(app);
    };
    // Grabs 1 point inside the right edge and drags far past the minimum, so the width stops at
    // LIBRARY_MIN_WIDTH.
    drag_to(edge - 1, 40);
    EXPECT_FLOAT_EQ(window(app::LIBRARY_PANEL)->Size.x, app::LIBRARY_MIN_WIDTH);
    // The library starts at x=0, so after the first drag its edge sits at LIBRARY_MIN_WIDTH, and
    // the grab starts 1 point inside it.
    drag_to(app::LIBRARY_MIN_WIDTH - 1, 1000);
    EXPECT_FLOAT_EQ(window(app::LIBRARY_PANEL)->Size.x, app::LIBRARY_MAX_WIDTH);
}

TEST_F(Panels, TheTopBarsToolsTakeClicksOverTheBar) {
    frames_(2);
    const auto texts = test_support::drawn_texts(*window(app::HEADER_PANEL)->DrawList);
    const auto* midi = test_support::find_text(texts, "MIDI");
    ASSERT_NE(midi, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = midi->bounds.GetCenter();
    frames_(1);
    // Press and release come in separate frames, so the click registers over the top bar.
    io.MouseDown[0] = true;
    frames_(1);
    io.MouseDown[0] = false;
    frames_(1);
    EXPECT_TRUE(app.midi_window_open);
}

TEST_F(Panels, TopBarShowsTheTempoOfTheDeckTheRoomHears) {
    auto spy = app_test::spy_engine();
    app_test::set_playing(spy.engine, 0, true);
    app_test::set_playing(spy.engine, 1, true);
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[1].loaded = app_test::track(128.0);
    struct Case {
        float crossfader;
        const char* shown;
        const char* hidden;
    };
    // At 0.5 deck A's 120 BPM is shown; at 0.8 deck B's 128 BPM is; only one of the two appears in
    // each case.
    for (const Case& c : {Case{0.5f, "120.0 BPM", "128.0 BPM"}, Case{0.8f, "128.0 BPM", "120.0 BPM"}}) {
        app.crossfader = c.crossfader;
        frames_(2);
        const auto texts = test_support::drawn_texts(*window(app::HEADER_PANEL)->DrawList);
        EXPECT_NE(test_support::find_text(texts, c.shown), nullptr) << c.crossfader;
        EXPECT_EQ(test_support::find_text(texts, c.hidden), nullptr) << c.crossfader;
    }
}

TEST_F(Panels, TopBarShowsTheLogoTexture) {
    // A 2×2 image takes 16 bytes, four per pixel, all set to 255.
    app.logo = frames.context.load_texture("robot", platform::Image{2, 2, std::vector<std::uint8_t>(16, 255)});
    frames_(2);
    bool drawn = false;
    // Passes if any header draw command uses the logo's texture.
    for (const ImDrawCmd& cmd : window(app::HEADER_PANEL)->DrawList->CmdBuffer) drawn |= cmd.TextureId == app.logo.id;
    EXPECT_TRUE(drawn);
}

}  // namespace
