/*
 * Checks Library::album_of on a hand-built track list. A track's group holds the tracks whose
 * album text matches exactly and whose album artist, or artist when that is empty, matches. The
 * group comes back as indexes in album order.
 */
#include <gtest/gtest.h>

#include "library/library.h"

using library::Library;
using library::Track;

namespace {

// Builds a track from the few fields grouping looks at; album_artist defaults to empty so the
// artist stands in for it.
Track make(std::string title, std::string artist, std::string album, std::optional<std::int64_t> number,
           std::string album_artist = "") {
    Track t;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album = std::move(album);
    t.track_number = number;
    t.album_artist = std::move(album_artist);
    return t;
}

}  // namespace

TEST(AlbumOf, GroupsByExactAlbumAndAlbumArtistInAlbumOrder) {
    Library lib;
    lib.tracks = {
        make("Come Together", "The Beatles", "Abbey Road", 1),   // 0
        make("Something", "The Beatles", "abbey road", 2),       // 1: other case, other album
        make("Octopus", "Ringo", "Abbey Road", 5, "The Beatles"), // 2: album artist stands for the group
        make("Because", "The Beatles", "Abbey Road", 8),         // 3
        make("Her Majesty", "The Beatles", "Abbey Road", std::nullopt),  // 4: no number sorts first
        make("Cover", "Someone", "Abbey Road", 1),               // 5: other artist
        make("Loose 1", "The Beatles", "", 1),                   // 6: empty album
        make("Loose 2", "The Beatles", "", 2),                   // 7: empty album
    };
    // Tracks 4, 0, 2 and 3 have numbers none, 1, 5 and 8, so the numberless track leads, and any
    // member yields the same group.
    EXPECT_EQ(lib.album_of(0), (std::vector<std::size_t>{4, 0, 2, 3}));
    EXPECT_EQ(lib.album_of(2), (std::vector<std::size_t>{4, 0, 2, 3}));
    EXPECT_EQ(lib.album_of(1), (std::vector<std::size_t>{1}));
    EXPECT_EQ(lib.album_of(5), (std::vector<std::size_t>{5}));
    EXPECT_EQ(lib.album_of(6), (std::vector<std::size_t>{6}));
    EXPECT_EQ(lib.album_of(7), (std::vector<std::size_t>{7}));
}
