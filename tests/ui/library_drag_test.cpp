// A library row dragged in the whole window: released over deck A's column it loads there.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "library/fold.h"
#include "support/drawn_text.h"
#include "ui/panels.h"

namespace {

// Runs a full App frame by frame with a two-track library. The test presses the mouse on the row
// drawn for "Second", drags it in ten steps to a point 120 by 60 inside the centre panel's content
// region, and releases. The drop must select track 1 and start loading it on deck A only.
// two_tracks builds that library, and drawn_at finds where a text was drawn in any draw list of
// the last frame.
library::Library two_tracks() {
    library::Library lib;
    lib.source = "/musique/Library.xml";
    for (const char* title : {"Premier", "Second"}) {
        library::Track t;
        t.title = title;
        t.artist = "Artiste";
        t.path = std::string("/musique/") + title + ".mp3";
        t.search_key = library::fold(t.title);
        lib.tracks.push_back(t);
    }
    lib.playlists = {{"Toute la musique", {0, 1}, 0, false}};
    return lib;
}

// Where `title` was drawn in the last frame, in any window.
std::optional<ImVec2> drawn_at(std::string_view title) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        const auto texts = test_support::drawn_texts(*data->CmdLists[i]);
        if (const auto* found = test_support::find_text(texts, title)) return found->bounds.GetCenter();
    }
    return std::nullopt;
}

TEST(LibraryDrag, ARowReleasedOverDeckALoadsItThere) {
    app_test::Frames frames;
    app::App app;
    app.library = two_tracks();
    // Bumping the generation and marking the filter dirty make the next frames rebuild the shown
    // list from the new library.
    ++app.library_generation;
    app.filter_dirty = true;
    ImGuiIO& io = ImGui::GetIO();
    // Parked off-window so the warm-up frames hover nothing.
    io.MousePos = ImVec2(-100, -100);
    for (int i = 0; i < 3; ++i) frames.frame(app);

    const auto from = drawn_at("Second");
    ASSERT_TRUE(from) << "the row is drawn in the library panel";
    const ImGuiWindow* centre = ImGui::FindWindowByName(app::CENTRE_PANEL);
    ASSERT_NE(centre, nullptr);
    const ImVec2 to(centre->ContentRegionRect.Min.x + 120, centre->ContentRegionRect.Min.y + 60);

    io.MousePos = *from;
    frames.frame(app);
    io.MouseDown[0] = true;
    frames.frame(app);
    // Each step gets its own frame, so both the drag source and the drop target see the mouse move
    // before the release.
    for (int step = 1; step <= 10; ++step) {
        io.MousePos = ImVec2(from->x + (to.x - from->x) * step / 10, from->y + (to.y - from->y) * step / 10);
        frames.frame(app);
    }
    io.MouseDown[0] = false;
    frames.frame(app);

    EXPECT_EQ(app.selected_track, 1u);
    EXPECT_EQ(app.decks[0].track, 1u) << "the drop loads the dragged track onto deck A";
    EXPECT_TRUE(app.decks[0].loading);
    EXPECT_FALSE(app.decks[1].track);
}

}  // namespace
