// The search refresh rebuilds the filtered list only when something marked it dirty.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/frame_steps.h"
#include "library/fold.h"

namespace {

// The search matches against search_key, the folded title and artist, so the key must be built
// here as the App would build it.
library::Track track(const char* title, const char* artist) {
    library::Track t;
    t.title = title;
    t.artist = artist;
    t.search_key = library::fold(std::string(title) + " " + artist);
    return t;
}

library::Library two_tracks() {
    library::Library lib;
    lib.tracks = {track("Nuit blanche", "Zoé"), track("Love Night", "Amadou")};
    // A playlist that lists both tracks, which is what the filtered indices point into.
    lib.playlists = {library::Playlist{library::ALL_MUSIC, {0, 1}, 0, false}};
    return lib;
}

TEST(SearchRefresh, RunsOnlyWhenDirtyAndClearsTheFlag) {
    app::App app;
    app.library = two_tracks();
    // "night" matches only Love Night, at index 1, and not the French title.
    app.search = "night";
    ASSERT_TRUE(app.filter_dirty);  // a new App starts dirty
    app::refresh_search(app);
    EXPECT_FALSE(app.filter_dirty);
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{1}));

    app.search = "zoé";  // changed without marking: nothing is rebuilt
    app::refresh_search(app);
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{1}));

    app.filter_dirty = true;
    app::refresh_search(app);
    // After the flag is set, "zoé" matches the artist of track 0.
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{0}));
    EXPECT_FALSE(app.filter_dirty);
}

TEST(SearchRefresh, NoLibraryGivesAnEmptyList) {
    app::App app;
    app.filtered = {3, 4};
    // With no library, refilter still clears the list and the flag.
    app.refilter();
    EXPECT_TRUE(app.filtered.empty());
    EXPECT_FALSE(app.filter_dirty);
}

}  // namespace
