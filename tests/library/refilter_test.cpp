/*
 * Checks that refilter narrows a playlist to the tracks whose folded search key contains every
 * word of a search, and checks the helpers it rests on. make fills each track's search_key, sample
 * builds a small library with three playlists, and run calls refilter with an output vector that
 * already holds stale values. Table cases cover blank searches, word order, case, accents, repeats
 * and a playlist index out of range. Seeded random tests compare contains with std::string::find
 * and compare refilter with a naive word-by-word search.
 */
#include <gtest/gtest.h>

#include <random>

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
    // The key is fold applied to title, artist, album and album_artist joined by spaces, so a
    // search word can match across any of these fields.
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
    // Each playlist lists indices into lib.tracks. "Soir" repeats index 0, which the repeat case
    // relies on. "Fin" is the last playlist, which the index-7 case expects to get.
    lib.playlists = {{"Toute la musique", {0, 1, 2, 3}, 0, false},
                     {"Soir", {3, 0, 0, 2}, 0, false},
                     {"Fin", {1, 3}, 0, false}};
    return lib;
}

std::vector<std::size_t> run(const Library* lib, std::string_view search, std::size_t playlist) {
    // The values are prefilled so that a refilter that appends to out, rather than replacing its
    // contents, fails every expectation.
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
    // Expected lists hold track indices in the chosen playlist's order. For example, "lo lov"
    // keeps 0 ("you lovers") and 2 ("love me"), but not 1, whose key holds "lo" and no "lov".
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
    // Streaming the search text names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(run(&lib, c.search, c.playlist), c.expected) << c.search;
}

// With no library, refilter still clears out and returns nothing, whatever the search or playlist.
TEST(Refilter, NoLibraryGivesAnEmptyList) {
    EXPECT_TRUE(run(nullptr, "", 0).empty());
    EXPECT_TRUE(run(nullptr, "love", 3).empty());
}

// Words are cut at runs of any Unicode white space and come back case-folded, Greek capitals
// included.
TEST(SearchWords, SplitsAtRunsOfUnicodeWhiteSpace) {
    EXPECT_EQ(search_words("  Love\u2003\u3000You \n"), (std::vector<std::string>{"love", "you"}));
    EXPECT_TRUE(search_words(" \t\u00A0").empty());
    EXPECT_EQ(search_words("ΟΔΟΣ ΣΑΣ"), (std::vector<std::string>{"οδος", "σας"}));
}

TEST(Contains, AgreesWithPlainSubstringSearch) {
    std::mt19937 rng(3);
    // The alphabet mixes ASCII letters, a space and a two-byte sequence, so random words can begin
    // or end inside a multi-byte character. Word lengths run from 0 to 5, so empty words occur;
    // find reports an empty word as found, and contains must agree.
    const std::string alphabet = "ab\xC3\xA9 ";
    for (int round = 0; round < 20000; ++round) {
        std::string text, word;
        std::size_t tl = rng() % 70, wl = rng() % 6;
        for (std::size_t i = 0; i < tl; ++i) text += alphabet[rng() % alphabet.size()];
        for (std::size_t i = 0; i < wl; ++i) word += alphabet[rng() % alphabet.size()];
        ASSERT_EQ(library::contains(text, word), text.find(word) != std::string::npos)
            << "text \"" << text << "\" word \"" << word << "\"";
    }
    // A match only at the very end, and one only at the very start, of long texts.
    std::string long_text(100, 'x');
    // These checks catch a scan that skips the last or first possible match position in a text
    // longer than the random ones.
    EXPECT_TRUE(library::contains(long_text + "love", "love"));
    EXPECT_TRUE(library::contains("love" + long_text, "love"));
    EXPECT_FALSE(library::contains(long_text + "lov", "love"));
}

// Builds 400 tracks from random word pairs, with albums of up to 39 'z' so that "zz ab" matches
// some tracks. Playlist 0 holds every track and playlist 1 holds a few, with a repeat and the last
// index.
TEST(Refilter, AgreesWithANaiveSearchForSmallAndLargePlaylists) {
    std::mt19937 rng(11);
    const char* words[] = {"love", "Night", "ÉTÉ", "cœur", "ab", "x", "night love"};
    Library lib;
    for (int i = 0; i < 400; ++i) {
        lib.tracks.push_back(make(std::string(words[rng() % 7]) + " " + words[rng() % 7], words[rng() % 7],
                                  std::string(rng() % 40, 'z')));
    }
    lib.playlists.push_back({"all", {}, 0, false});
    // Listing the tracks in reverse makes a result returned in library order, rather than playlist
    // order, fail.
    for (std::size_t i = 0; i < lib.tracks.size(); ++i) lib.playlists[0].tracks.push_back(lib.tracks.size() - 1 - i);
    lib.playlists.push_back({"small", {5, 3, 5, 399, 0}, 0, false});
    const char* searches[] = {"love", "night LOVE", "été", "cœur ab", "x", "zz ab", "", "nothing"};
    for (std::size_t p = 0; p < 2; ++p) {
        for (const char* search : searches) {
            std::vector<std::size_t> expected;
            auto ws = search_words(search);
            for (std::size_t index : lib.playlists[p].tracks) {
                bool all = true;
                // The reference result keeps a track only if every search word is a plain byte
                // substring of its key.
                for (const auto& w : ws) all = all && lib.tracks[index].search_key.find(w) != std::string::npos;
                if (all) expected.push_back(index);
            }
            EXPECT_EQ(run(&lib, search, p), expected) << search << " in playlist " << p;
        }
    }
}
