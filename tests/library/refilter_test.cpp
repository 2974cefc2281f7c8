#include <gtest/gtest.h>

#include "library/fold.h"
#include "library/refilter.h"

using library::Library;
using library::refilter;
using library::search_words;
using library::Track;

namespace {

Track make(std::string title, std::string artist, std::string album = "") {
    Track t;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album = std::move(album);
    t.search_key = library::fold(t.title + " " + t.artist + " " + t.album + " " + t.album_artist);
    return t;
}

Library sample() {
    Library lib;
    lib.tracks = {
        make("You", "Lovers"),                   // 0
        make("Solo", "E\u0301ric Serra"),        // 1: decomposed accent
        make("Love Me", "Someone"),              // 2
        make("Intro", "Anyone", "Greatest"),     // 3
    };
    lib.playlists = {{"Toute la musique", {0, 1, 2, 3}, 0, false},
                     {"Soir", {3, 0, 0, 2}, 0, false},
                     {"Fin", {1, 3}, 0, false}};
    return lib;
}

std::vector<std::size_t> run(const Library* lib, std::string_view search, std::size_t playlist) {
    std::vector<std::size_t> out = {99, 98};  // stale content must go
    refilter(lib, search, playlist, out);
    return out;
}

}  // namespace

TEST(Refilter, SearchCases) {
    const Library lib = sample();
    struct Case {
        const char* search;
        std::size_t playlist;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"", 0, {0, 1, 2, 3}},
        {"   \t ", 1, {3, 0, 0, 2}},          // only blanks: the whole playlist in its own order
        {"love you", 0, {0}},                 // each word anywhere in the key
        {"you love", 0, {0}},
        {"LOVE", 0, {0, 2}},
        {"Éric", 0, {1}},                     // composed capital finds decomposed small
        {"e\u0301ric", 0, {1}},
        {"eric", 0, {}},                      // marks are not removed
        {"  love  ", 1, {0, 0, 2}},           // repeats kept, playlist order kept
        {"o", 7, {1, 3}},                     // past the last playlist: the last one
        {"lo lov", 0, {0, 2}},                // overlapping words
        {"greatest\u00A0intro", 0, {3}},      // no-break space separates words
        {"zzz", 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(&lib, c.search, c.playlist), c.expected) << c.search;
}

TEST(Refilter, NoLibraryGivesAnEmptyList) {
    EXPECT_TRUE(run(nullptr, "", 0).empty());
    EXPECT_TRUE(run(nullptr, "love", 3).empty());
}

TEST(SearchWords, SplitsAtRunsOfUnicodeWhiteSpace) {
    EXPECT_EQ(search_words("  Love\u2003\u3000You \n"), (std::vector<std::string>{"love", "you"}));
    EXPECT_TRUE(search_words(" \t\u00A0").empty());
    EXPECT_EQ(search_words("ΟΔΟΣ ΣΑΣ"), (std::vector<std::string>{"οδος", "σας"}));
}
