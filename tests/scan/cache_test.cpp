/*
 * Checks scan::read_cache, which turns cache text into a Cache map from path to CacheEntry (an
 * mtime and a Track), and scan::append_cache_line, which writes one track as twelve TAB-separated
 * fields ending in LF. The line helper shows the field order: path, mtime, title, artist, album,
 * album artist, a seventh text field, year, disc, track number, duration in milliseconds and
 * tempo. The tests cover which damaged lines are dropped, how each number parses, and that paths
 * of any bytes and cleaned text survive a write followed by a read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "scan/cache.h"

namespace {

// A well-formed line of twelve fields, with some of them replaced.
std::string line(std::string path = "/m/a.mp3", std::string mtime = "1700000000", std::string year = "1999",
                 std::string duration = "215000", std::string bpm = "128") {
    // The defaults make a well-formed line; each case overrides only the field it damages.
    return path + "\t" + mtime + "\tTitre\tArtiste\tAlbum\tAA\tHouse\t" + year + "\t1\t4\t" + duration + "\t" + bpm;
}

TEST(ScanCache, LinesAreTakenOrSkippedByTheirFields) {
    // Expected values default to what line() writes, so a case names only those it changes.
    struct Case {
        const char* name;
        std::string text;
        bool kept;
        std::optional<std::int64_t> year = 1999;
        std::uint64_t duration = 215000;
        std::optional<std::int64_t> bpm = 128;
        std::uint64_t mtime = 1700000000;
    };
    // The mtime field is strict: not a number, negative or past 64 bits drops the whole line,
    // while a leading plus is accepted. The other numbers are lenient and keep the line: empty or
    // unreadable gives an unset year and tempo and a zero duration. Signs are accepted, but a
    // negative tempo reads as unset and a duration of 18446744073709551615 ms, past 100 hours,
    // becomes 0.
    const Case cases[] = {
        {"well-formed", line() + "\n", true},
        {"last line without LF", line(), true},
        {"CR LF", line() + "\r\n", true},
        {"eleven fields", "/m/a.mp3\t1\tT\tA\tAl\tAA\tG\t1999\t1\t4\t215000\n", false},
        {"thirteen fields", line() + "\textra\n", false},
        {"time not a number", line("/m/a.mp3", "abc") + "\n", false},
        {"negative time", line("/m/a.mp3", "-5") + "\n", false},
        {"time with a plus", line("/m/a.mp3", "+42") + "\n", true, 1999, 215000, 128, 42},
        {"time beyond 64 bits", line("/m/a.mp3", "18446744073709551616") + "\n", false},
        {"empty numbers", line("/m/a.mp3", "7", "", "", "") + "\n", true, std::nullopt, 0, std::nullopt, 7},
        {"unreadable numbers", line("/m/a.mp3", "7", "19x9", "2.5", "1e3") + "\n", true, std::nullopt, 0,
         std::nullopt, 7},
        {"signed numbers", line("/m/a.mp3", "7", "-44", "+9", "+120") + "\n", true, -44, 9, 120, 7},
        // Hand-edited values no scan writes: the row would draw them over the title.
        {"duration past 100 hours", line("/m/a.mp3", "7", "1999", "18446744073709551615", "128") + "\n", true, 1999,
         0, 128, 7},
        {"negative tempo", line("/m/a.mp3", "7", "1999", "215000", "-120") + "\n", true, 1999, 215000,
         std::nullopt, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const scan::Cache cache = scan::read_cache(c.text);
        // Each case holds one line for /m/a.mp3, so the map has one entry or none.
        ASSERT_EQ(cache.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        const scan::CacheEntry& e = cache.at("/m/a.mp3");
        EXPECT_EQ(e.mtime, c.mtime);
        EXPECT_EQ(e.track.title, "Titre");
        EXPECT_EQ(e.track.album_artist, "AA");
        EXPECT_EQ(e.track.year, c.year);
        EXPECT_EQ(e.track.disc_number, 1);
        EXPECT_EQ(e.track.track_number, 4);
        EXPECT_EQ(e.track.duration_ms, c.duration);
        EXPECT_EQ(e.track.bpm, c.bpm);
        // The search key is not a cache field; read_cache leaves it empty.
        EXPECT_TRUE(e.track.search_key.empty());
    }
}

TEST(ScanCache, DamagedLinesAmongGoodOnesCostOnlyThemselves) {
    const std::string huge(10 * 1024 * 1024, 'x');
    // A 10 MiB line without a TAB, a line of four empty fields and an empty line sit among good
    // lines; the last two good lines name the same path.
    const std::string text = line("/m/1.mp3") + "\n" + huge + "\n" + "\t\t\t\n\n" +
                             line("/m/" + huge + ".mp3") + "\n" + line("/m/2.mp3", "1") + "\n" +
                             line("/m/2.mp3", "2") + "\n";
    const scan::Cache cache = scan::read_cache(text);
    // /m/1.mp3, the long path and one /m/2.mp3 survive; the three damaged lines are dropped
    // without taking their neighbours along.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(cache.contains("/m/1.mp3"));
    EXPECT_TRUE(cache.contains("/m/" + huge + ".mp3")) << "a long path is still a path";
    EXPECT_EQ(cache.at("/m/2.mp3").mtime, 2u) << "a later line for the same path wins";
}

TEST(ScanCache, WrittenLinesReadBackAndKeepTwelveFields) {
    library::Track t;
    // The path holds a TAB, an LF and the lone byte 0xE9, which is not UTF-8.
    t.path = std::filesystem::path("/m/tab\there\nnew\xe9.mp3");
    t.title = "Ti\ttre\r";
    t.artist = "Été";
    t.year = -5;
    t.track_number = 3;
    t.duration_ms = 1234;
    fmt::memory_buffer out;
    scan::append_cache_line(out, t, 99);
    const std::string text(out.data(), out.size());
    // The path comes out escaped, the title's TAB and CR become spaces, and the unset fields
    // (album, album artist, the seventh field, disc, tempo) are written empty.
    EXPECT_EQ(text, "/m/tab\\there\\nnew\\xe9.mp3\t99\tTi tre \tÉté\t\t\t\t-5\t\t3\t1234\t\n");

    const scan::Cache cache = scan::read_cache(text);
    ASSERT_EQ(cache.size(), 1u);
    // The map key is the raw path again, with a real TAB, LF and byte 0xE9.
    const scan::CacheEntry& e = cache.at("/m/tab\there\nnew\xe9.mp3");
    EXPECT_EQ(e.track.path, t.path);
    EXPECT_EQ(e.mtime, 99u);
    EXPECT_EQ(e.track.title, "Ti tre ");
    EXPECT_EQ(e.track.artist, "Été");
    EXPECT_EQ(e.track.year, -5);
    // An empty disc field reads back as unset, not as zero.
    EXPECT_FALSE(e.track.disc_number);
    EXPECT_EQ(e.track.track_number, 3);
    EXPECT_EQ(e.track.duration_ms, 1234u);
    EXPECT_FALSE(e.track.bpm);
}

// The path column holds any byte string: UTF-8 as it stands, a backslash doubled, TAB, CR and LF
// as \t, \r and \n, each byte of an ill-formed sequence as \x and two hex digits. A path reads
// back exactly, so the next scan finds the file in the cache.
TEST(ScanCache, PathsOfAnyBytesReadBackExactly) {
    struct Case {
        const char* name;
        std::string path;
        std::string written;
    };
    const Case cases[] = {
        {"ASCII", "/m/a.mp3", "/m/a.mp3"},
        {"UTF-8", "/m/Été/Beyoncé – Déjà.mp3", "/m/Été/Beyoncé – Déjà.mp3"},
        {"Latin-1 byte", "/m/caf\xe9.mp3", "/m/caf\\xe9.mp3"},
        {"a sequence cut short", "/m/\xe2\x80.mp3", "/m/\\xe2\\x80.mp3"},
        {"bytes that never start a sequence", "/m/\xff\xc0\x80.mp3", "/m/\\xff\\xc0\\x80.mp3"},
        {"TAB, CR and LF", "/m/a\tb\rc\nd.mp3", "/m/a\\tb\\rc\\nd.mp3"},
        {"backslash", "/m/AC\\DC.mp3", "/m/AC\\\\DC.mp3"},
        {"an escape spelled out", "/m/\\xe9\\t.mp3", "/m/\\\\xe9\\\\t.mp3"},
        {"backslash at the end", "/m/a\\", "/m/a\\\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library::Track t;
        t.path = std::filesystem::path(c.path);
        fmt::memory_buffer out;
        scan::append_cache_line(out, t, 7);
        const std::string text(out.data(), out.size());
        // Only the first field, the path, is compared with the expected spelling.
        EXPECT_EQ(text.substr(0, text.find('\t')), c.written);
        const scan::Cache cache = scan::read_cache(text);
        ASSERT_EQ(cache.size(), 1u);
        // The key holds the original bytes, so a lookup by the file's own path finds the entry.
        EXPECT_EQ(cache.begin()->first, c.path);
        EXPECT_EQ(cache.begin()->second.track.path, t.path);
    }
}

// Paths as an older cache wrote them (raw UTF-8, a lone backslash, U+FFFD for bad bytes) still
// read: a backslash that starts no escape stands for itself.
TEST(ScanCache, PathsOfAnOlderCacheStillRead) {
    // Each pair is the written text and the path it must read as. Here \xg1 has no hex digit after
    // \x and \x4 has only one, so both stay literal, as a trailing backslash does.
    const std::pair<std::string, std::string> cases[] = {
        {"/m/AC\\DC/Back.mp3", "/m/AC\\DC/Back.mp3"},
        {"/m/caf\xef\xbf\xbd.mp3", "/m/caf\xef\xbf\xbd.mp3"},
        {"/m/a\\", "/m/a\\"},
        {"/m/\\xg1.mp3", "/m/\\xg1.mp3"},
        {"/m/\\x4", "/m/\\x4"},
    };
    for (const auto& [written, path] : cases) {
        SCOPED_TRACE(written);
        const scan::Cache cache = scan::read_cache(line(written) + "\n");
        ASSERT_EQ(cache.size(), 1u);
        EXPECT_EQ(cache.begin()->first, path);
    }
}

TEST(ScanCache, CleanAndKeysCompareByComponents) {
    // Each TAB, CR and LF becomes one space.
    EXPECT_EQ(scan::clean("a\tb\rc\nd"), "a b c d");
    // Runs of slashes collapse to one, so two spellings of one path share a cache entry.
    EXPECT_EQ(scan::cache_key("/m//a///b.mp3"), "/m/a/b.mp3");
    EXPECT_EQ(scan::cache_key("/m/a/b.mp3"), "/m/a/b.mp3");
}

}  // namespace
