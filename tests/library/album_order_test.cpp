/*
 * Tests album_order, a three-way comparison of two tracks taken key by key. It also checks that
 * sort_by_album puts an index list in the same order as a stable sort by that comparison. The
 * first test pins each key with one pair of tracks. The second compares both sorts on many random
 * tracks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "library/album_order.h"

using library::album_order;
using library::Track;

namespace {

// Fills only the fields the comparison reads; title and album_artist default to empty.
Track make(std::string artist, std::string album, std::optional<std::int64_t> disc,
           std::optional<std::int64_t> number, std::string title = "", std::string album_artist = "") {
    Track t;
    t.artist = std::move(artist);
    t.album = std::move(album);
    t.disc_number = disc;
    t.track_number = number;
    t.title = std::move(title);
    t.album_artist = std::move(album_artist);
    return t;
}

}  // namespace

// The cases fix the key order. First comes the album artist, or the artist if that is empty,
// compared without case in byte order. Then the album without case, the disc with absent as 1, the
// track with absent as 0, and last the title as given.
TEST(AlbumOrder, KeysInTurn) {
    struct Case {
        const char* name;
        Track a;
        Track b;
        std::weak_ordering expected;
    };
    const Case cases[] = {
        {"empty album artist uses artist, lower-cased", make("ABBA", "Gold", 1, 1), make("x", "Gold", 1, 1, "", "abba"),
         std::weak_ordering::equivalent},
        {"album artist wins over artist", make("Zed", "A", 1, 1, "", "Alpha"), make("Beta", "A", 1, 1),
         std::weak_ordering::less},
        {"artist case ignored", make("abba", "b", 1, 1), make("ABBA", "a", 1, 1), std::weak_ordering::greater},
        {"proper prefix first", make("Ab", "x", 1, 1), make("Abba", "a", 1, 1), std::weak_ordering::less},
        {"byte order, not locale order", make("Zoo", "x", 1, 1), make("Émile", "x", 1, 1), std::weak_ordering::less},
        {"album case ignored", make("A", "abbey road", 1, 2), make("A", "Abbey Road", 1, 1), std::weak_ordering::greater},
        {"absent disc counts as 1", make("A", "B", std::nullopt, 2), make("A", "B", 1, 3), std::weak_ordering::less},
        {"absent disc after disc 0", make("A", "B", std::nullopt, 1), make("A", "B", 0, 9), std::weak_ordering::greater},
        {"disc before track", make("A", "B", 2, 1), make("A", "B", 1, 9), std::weak_ordering::greater},
        {"absent track counts as 0", make("A", "B", 1, std::nullopt), make("A", "B", 1, 1), std::weak_ordering::less},
        {"negative track numbers are signed", make("A", "B", 1, -5), make("A", "B", 1, 0), std::weak_ordering::less},
        {"title compared raw", make("A", "B", 1, 1, "b"), make("A", "B", 1, 1, "B"), std::weak_ordering::greater},
        {"all equal", make("A", "B", 1, 1, "t"), make("a", "b", std::nullopt, 1, "t"), std::weak_ordering::equivalent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(album_order(c.a, c.b), c.expected) << c.name;
        // Comparing 0 with the expected ordering flips it, so less becomes greater: swapping the
        // tracks must give the reverse result.
        EXPECT_EQ(album_order(c.b, c.a), 0 <=> c.expected) << c.name << " (reversed)";
    }
}

TEST(AlbumOrder, SortIsStableAndMatchesTheComparison) {
    // A fixed seed keeps the 2000 tracks the same on every run. Artists and albums mix case and
    // non-ASCII letters, and discs and numbers are often absent, so ties are common.
    std::mt19937 rng(7);
    const char* artists[] = {"ABBA", "abba", "Émile", "émile", "Zed", "", "ΣΟΣ", "σος"};
    const char* albums[] = {"Gold", "gold", "Abbey Road", "", "Été"};
    std::vector<Track> tracks;
    for (int i = 0; i < 2000; ++i) {
        std::optional<std::int64_t> disc, number;
        if (rng() % 3) disc = static_cast<std::int64_t>(rng() % 3);
        if (rng() % 3) number = static_cast<std::int64_t>(rng() % 4);
        tracks.push_back(make(artists[rng() % 8], albums[rng() % 5], disc, number, rng() % 2 ? "t" : "T",
                              rng() % 4 ? "" : artists[rng() % 8]));
    }
    std::vector<std::size_t> expected(tracks.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::vector<std::size_t> fast = expected;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::size_t a, std::size_t b) { return album_order(tracks[a], tracks[b]) < 0; });
    // sort_by_album must give exactly the permutation the stable sort gives, ties included.
    library::sort_by_album(tracks, fast);
    EXPECT_EQ(fast, expected);
    for (std::size_t i = 1; i < fast.size(); ++i) {
        // Tracks that compare equal must keep their input order, since the index list began as 0,
        // 1, 2 and so on.
        if (album_order(tracks[fast[i - 1]], tracks[fast[i]]) == 0) {
            EXPECT_LT(fast[i - 1], fast[i]);
        }
    }
}
