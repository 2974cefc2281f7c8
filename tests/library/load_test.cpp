/*
 * Exercises Library::load end to end: each test builds an export as text with the test_library
 * helpers, as a binary property list with test_bplist::Writer, or in the brace-and-semicolon text
 * form, then loads it and checks the tracks, the playlists or the exact French error message. The
 * helpers load() and titles() in the anonymous namespace are shared by all tests; load() goes
 * through a temporary file and also checks that a successful load records that file as its source.
 * The last tests use real file-system objects (a missing path, a FIFO, a device, a directory) and
 * re-run this test binary under an address-space limit to check that running out of memory ends in
 * a message rather than an abort.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "library/library.h"
#include "library/library_doc.h"
#include "platform/plist/bplist_writer.h"
#include "support/library_export.h"
#include "support/temp_dir.h"

using library::Library;
using namespace test_library;

// Declared here so the out-of-memory test can copy the whole current environment into each spawned
// child before adding its own variables.
extern char** environ;

namespace {

// Writes given content to a file of its own under the system temporary directory and removes it on
// destruction, so every load reads a real path on disk.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // The counter keeps names apart within one process; the process id in the name keeps test
        // processes running side by side from sharing a file.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("quenzo_load_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".xml");
        // Binary mode writes the bytes unchanged, and the stream closes when the constructor ends,
        // so the content is flushed before any load reads the file.
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Loads a document held in memory; the file is removed when `f` goes out of scope at return, after
// Library::load has finished with it. On success it also checks that `source` is the temporary
// path.
std::expected<Library, std::string> load(const std::string& content) {
    TempFile f(content);
    auto lib = Library::load(f.path());
    if (lib) {
        EXPECT_EQ(lib->source, f.path());
    }
    return lib;
}

// Titles in library order, so a test can compare which tracks were kept and in what order with one
// vector.
std::vector<std::string> titles(const Library& lib) {
    std::vector<std::string> out;
    for (const auto& t : lib.tracks) out.push_back(t.title);
    return out;
}

}  // namespace

// The first track sets every field the loader reads; the second has only its Track ID, to show the
// defaults.
TEST(LibraryLoad, ReadsTrackFields) {
    auto lib = load(library_doc(
        track("100", num("Track ID", "100") + str("Name", "Café") + str("Artist", "Ana") + str("Album", "Été") +
                         str("Album Artist", "Ana &amp; Co") + str("Genre", "House") + num("Year", "2019") +
                         num("Disc Number", "2") + num("Track Number", "7") + num("BPM", "124") +
                         num("Total Time", "215000") + str("Kind", "MPEG audio file") +
                         str("Location", "file:///Users/ana/Musique/Caf%C3%A9.mp3")) +
        track("101", num("Track ID", "101"))));
    ASSERT_TRUE(lib) << lib.error();
    ASSERT_EQ(lib->tracks.size(), 2u);
    const auto& t = lib->tracks[0];
    EXPECT_EQ(t.title, "Café");
    EXPECT_EQ(t.artist, "Ana");
    EXPECT_EQ(t.album, "Été");
    // The XML entity "&amp;" in the document must come out as a plain ampersand.
    EXPECT_EQ(t.album_artist, "Ana & Co");
    EXPECT_EQ(t.genre, "House");
    EXPECT_EQ(t.year, 2019);
    EXPECT_EQ(t.disc_number, 2);
    EXPECT_EQ(t.track_number, 7);
    EXPECT_EQ(t.bpm, 124);
    EXPECT_EQ(t.duration_ms, 215000u);
    ASSERT_TRUE(t.path);
    // The Location's "%C3%A9" escape is percent-decoded into the UTF-8 bytes of "é".
    EXPECT_EQ(t.path->string(), "/Users/ana/Musique/Café.mp3");
    // The key is title, artist, album and album artist lower-cased and joined by single spaces:
    // "Café", "Ana", "Été", "Ana & Co" give "café ana été ana & co"; the upper-case É is lowered
    // too, and genre is left out.
    EXPECT_EQ(t.search_key, "café ana été ana & co");

    const auto& empty = lib->tracks[1];  // nothing given: empty texts, absent numbers, no path
    EXPECT_EQ(empty.title, "");
    EXPECT_FALSE(empty.year || empty.disc_number || empty.track_number || empty.bpm);
    EXPECT_EQ(empty.duration_ms, 0u);
    EXPECT_FALSE(empty.path);
    // Four empty fields joined by single spaces leave three spaces.
    EXPECT_EQ(empty.search_key, "   ");
}

TEST(LibraryLoad, FieldDefaultsAndWrongTypes) {
    struct Case {
        const char* name;
        std::string fields;
        std::function<void(const library::Track&)> check;
    };
    // Out-of-range durations (negative, or the 64-bit maximum) fall back to 0, while 360000000 ms
    // (100 hours) is kept. BPM 0, negative or 100000 is absent. A year whose digits do not fit 64
    // bits is absent, yet INT64_MIN is kept. A value of the wrong plist type (string Year, integer
    // Name, real BPM, integer Location) is treated as missing. The "stays" cases have empty
    // checks: they pass only through the one-track assert, which shows a false Podcast flag, a
    // Movie given as text, and a lower-case "url" track type do not drop the track.
    const Case cases[] = {
        {"Total Time 0", num("Total Time", "0"), [](const auto& t) { EXPECT_EQ(t.duration_ms, 0u); }},
        {"Total Time negative", num("Total Time", "-5"), [](const auto& t) { EXPECT_EQ(t.duration_ms, 0u); }},
        {"Total Time 1", num("Total Time", "1"), [](const auto& t) { EXPECT_EQ(t.duration_ms, 1u); }},
        {"Total Time past 100 hours", num("Total Time", "18446744073709551615"),
         [](const auto& t) { EXPECT_EQ(t.duration_ms, 0u); }},
        {"Total Time of 100 hours", num("Total Time", "360000000"),
         [](const auto& t) { EXPECT_EQ(t.duration_ms, 360000000u); }},
        {"BPM 128", num("BPM", "128"), [](const auto& t) { EXPECT_EQ(t.bpm, 128); }},
        {"BPM 0", num("BPM", "0"), [](const auto& t) { EXPECT_FALSE(t.bpm); }},
        {"BPM negative", num("BPM", "-120"), [](const auto& t) { EXPECT_FALSE(t.bpm); }},
        {"BPM absurd", num("BPM", "100000"), [](const auto& t) { EXPECT_FALSE(t.bpm); }},
        {"Year past 64 bits", num("Year", "18446744073709551617"), [](const auto& t) { EXPECT_FALSE(t.year); }},
        {"Year at the 64-bit limit", num("Year", "-9223372036854775808"),
         [](const auto& t) { EXPECT_EQ(t.year, INT64_MIN); }},
        {"Year as text", str("Year", "2001"), [](const auto& t) { EXPECT_FALSE(t.year); }},
        {"Name as integer", num("Name", "5"), [](const auto& t) { EXPECT_EQ(t.title, ""); }},
        {"BPM as real", "<key>BPM</key><real>128.0</real>", [](const auto& t) { EXPECT_FALSE(t.bpm); }},
        {"web location", str("Location", "http://radio.example/stream"), [](const auto& t) { EXPECT_FALSE(t.path); }},
        {"location as integer", num("Location", "3"), [](const auto& t) { EXPECT_FALSE(t.path); }},
        {"localhost location", str("Location", "file://localhost/Music/A%20B%2B%23.m4a"),
         [](const auto& t) { EXPECT_EQ(t.path->string(), "/Music/A B+#.m4a"); }},
        {"Podcast false stays", flag("Podcast", false) + str("Track Type", "File"), [](const auto&) {}},
        {"Movie as text stays", str("Movie", "true"), [](const auto&) {}},
        {"Track Type url lower case stays", str("Track Type", "url"), [](const auto&) {}},
    };
    for (const auto& c : cases) {
        // Every case is one track named "x" plus the case's fields, so each case can only change
        // what it adds.
        auto lib = load(library_doc(track("1", str("Name", "x") + c.fields)));
        ASSERT_TRUE(lib) << c.name << ": " << lib.error();
        ASSERT_EQ(lib->tracks.size(), 1u) << c.name;
        // Placed after the asserts, which already name the case; the trace labels failures raised
        // inside the check lambda.
        SCOPED_TRACE(c.name);
        c.check(lib->tracks[0]);
    }
}

// Tracks flagged true as Movie, TV Show, Podcast or Music Video, or with Track Type exactly "URL",
// are dropped, and so is entry "7", which is not a dictionary. Track "8" shows that a false Movie
// flag and a "Remote" track type keep the track.
TEST(LibraryLoad, SkippedKinds) {
    auto lib = load(library_doc(
        track("1", str("Name", "keep")) + track("2", str("Name", "movie") + flag("Movie", true)) +
        track("3", str("Name", "tv") + flag("TV Show", true)) + track("4", str("Name", "pod") + flag("Podcast", true)) +
        track("5", str("Name", "clip") + flag("Music Video", true)) +
        track("6", str("Name", "stream") + str("Track Type", "URL")) + "<key>7</key><string>not a dict</string>" +
        track("8", str("Name", "keep too") + flag("Movie", false) + str("Track Type", "Remote"))));
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(titles(*lib), (std::vector<std::string>{"keep", "keep too"}));
}

TEST(LibraryLoad, IdsFromTrackIdOrKey) {
    // Track names say which playlist item should find them.
    auto lib = load(library_doc(
        track("1234", str("Name", "key 1234")) +                                     // 0: id from key
        track("abc", str("Name", "first unnamed")) +                                 // 1: id -1
        track("xyz", str("Name", "last unnamed")) +                                  // 2: id -1, replaces 1
        track("5", num("Track ID", "77") + str("Name", "id 77")) +                   // 3: Track ID wins
        track("+12", str("Name", "plus 12")) +                                       // 4
        track("-3", str("Name", "minus 3")) +                                        // 5
        track(" 8", str("Name", "space 8")) +                                        // 6: -1, replaces 2
        track("9", num("Track ID", "99999999999999999999") + str("Name", "key 9")) + // 7: id too large: key
        track("42", num("Track ID", "42") + str("Name", "dup old")) +                // 8
        track("43", num("Track ID", "42") + str("Name", "dup new")),                 // 9: same id, replaces 8
        playlist(str("Name", "P"), {"1234", "-1", "77", "5", "12", "-3", "9", "42", "8", "404"})));
    ASSERT_TRUE(lib) << lib.error();
    ASSERT_EQ(lib->tracks.size(), 10u);
    // Index 0 is the all-tracks playlist the loader always puts first, so "P" is at index 1.
    ASSERT_EQ(lib->playlists.size(), 2u);
    // Item by item: "1234" finds 0 by key; "-1" finds 6, the last of the keys that do not parse ("
    // 8" included); "77" finds 3; "5" finds nothing, since track 3's Track ID replaced its key;
    // "12" finds 4, as "+12" parses as 12; "-3" finds 5; "9" finds 7, whose oversized Track ID
    // fell back to its key; "42" finds 9, the later duplicate; "8" and "404" find nothing.
    EXPECT_EQ(lib->playlists[1].tracks, (std::vector<std::size_t>{0, 6, 3, 4, 5, 7, 9}));
    EXPECT_EQ(lib->playlists[0].tracks.size(), 10u);  // both duplicates stay in the library
}

TEST(LibraryLoad, PlaylistsAreFilteredAndFlattened) {
    std::string tracks = track("1", num("Track ID", "1") + str("Name", "a")) +
                         track("2", num("Track ID", "2") + str("Name", "b"));
    // The master playlist, any playlist with a Distinguished Kind (integer or string) and any with
    // Visible false are left out; the non-dictionary entry is skipped. Grandchild comes before its
    // parent in the document on purpose.
    std::string pls =
        playlist(str("Name", "Library") + flag("Master", true), {"1", "2"}) +
        playlist(str("Name", "Music") + num("Distinguished Kind", "4"), {"1"}) +
        playlist(str("Name", "Built-in") + "<key>Distinguished Kind</key><string>x</string>", {}) +
        playlist(str("Name", "Hidden") + flag("Visible", false), {"1"}) +
        playlist(str("Name", "Grandchild") + str("Playlist Persistent ID", "G") + str("Parent Persistent ID", "C1"),
                 {"2"}) +
        playlist(str("Name", "Folder") + flag("Folder", true) + str("Playlist Persistent ID", "F"), {}) +
        playlist(str("Name", "Child 1") + str("Playlist Persistent ID", "C1") + str("Parent Persistent ID", "F"),
                 {"2", "1", "2", "3"}) +
        playlist(str("Name", "Child 2") + str("Playlist Persistent ID", "C2") + str("Parent Persistent ID", "F") +
                     flag("Visible", true) + flag("Master", false),
                 {}) +
        playlist(str("Name", "Orphan") + str("Parent Persistent ID", "gone"), {"1"}) +
        "<string>not a playlist</string>" +
        "<dict><key>Name</key><string>Odd items</string><key>Playlist Items</key><array>"
        "<string>1</string><dict><key>Track ID</key><string>1</string></dict><dict/>"
        "<dict><key>Track ID</key><integer>2</integer></dict></array></dict>" +
        "<dict><key>Playlist Items</key><string>none</string></dict>";
    auto lib = load(library_doc(tracks, pls));
    ASSERT_TRUE(lib) << lib.error();
    std::vector<std::tuple<std::string, std::size_t, bool, std::vector<std::size_t>>> got;
    for (const auto& p : lib->playlists) got.emplace_back(p.name, p.depth, p.folder, p.tracks);
    using Row = std::tuple<std::string, std::size_t, bool, std::vector<std::size_t>>;
    // The generated "Toute la musique" replaces the master list and comes first. Children follow
    // their folder one level deeper. Child 1's items "2","1","2","3" give {1, 0, 1}: repeats are
    // kept and the unknown id 3 is dropped. Orphan's unknown parent puts it at the top level. In
    // "Odd items" only the integer Track ID 2 counts; a string item, a string Track ID and an
    // empty dictionary are ignored. A playlist without a name gets "", and Playlist Items that is
    // not an array gives no tracks.
    EXPECT_EQ(got, (std::vector<Row>{
                       Row{"Toute la musique", 0, false, {0, 1}},
                       Row{"Folder", 0, true, {}},
                       Row{"Child 1", 1, false, {1, 0, 1}},
                       Row{"Grandchild", 2, false, {1}},
                       Row{"Child 2", 1, false, {}},
                       Row{"Orphan", 0, false, {0}},
                       Row{"Odd items", 0, false, {1}},
                       Row{"", 0, false, {}},
                   }));
}

TEST(LibraryLoad, PlaylistZeroIsEveryTrackInAlbumOrder) {
    auto lib = load(library_doc(
        track("1", str("Name", "b2") + str("Artist", "Beta") + str("Album", "X") + num("Track Number", "2")) +
        track("2", str("Name", "a") + str("Artist", "alpha") + str("Album", "Y")) +
        track("3", str("Name", "b1") + str("Artist", "BETA") + str("Album", "x") + num("Track Number", "1")) +
        track("4", str("Name", "b0") + str("Artist", "Zed") + str("Album Artist", "beta") + str("Album", "X")),
        playlist(str("Name", "Mine"), {"1"})));
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(lib->playlists[0].name, "Toute la musique");
    // "alpha" comes first; the three other tracks have artist or album artist "beta" in varying
    // case and album X in varying case, and among them the track with no number precedes numbers 1
    // and 2.
    EXPECT_EQ(lib->playlists[0].tracks, (std::vector<std::size_t>{1, 3, 2, 0}));
    EXPECT_EQ(lib->playlists[0].depth, 0u);
    EXPECT_FALSE(lib->playlists[0].folder);
}

TEST(LibraryLoad, EmptyTracksIsNoError) {
    auto lib = load(library_doc(""));
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_TRUE(lib->tracks.empty());
    // With no tracks the all-tracks playlist is still produced, empty.
    ASSERT_EQ(lib->playlists.size(), 1u);
    EXPECT_TRUE(lib->playlists[0].tracks.empty());
}

TEST(LibraryLoad, BadInputGivesTheMessage) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;  // exact, or a prefix when it ends with "…"
    };
    std::string full = library_doc(track("1", str("Name", "a")));
    std::string deep_open;
    // 3000 arrays opened and never closed: the reader must end in its own error, not crash on the
    // depth.
    for (int i = 0; i < 3000; ++i) deep_open += "<array>";
    // Text that cannot be read as a property list gets the "XML illisible" prefix plus the
    // reader's description; a readable plist whose root is not a dictionary, or whose Tracks is
    // missing or not a dictionary, gets a fixed message instead.
    const Case cases[] = {
        {"0-byte file", "", "XML illisible : fichier vide"},
        {"truncated XML", full.substr(0, full.size() / 2), "XML illisible : …"},
        {"not a plist", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR", "XML illisible : …"},
        {"HTML page", "<!DOCTYPE html><html><body>x</body></html>", "XML illisible : <html> n'est pas une liste de propriétés (octet …"},
        {"root is an array", plist("<array><dict/></array>"), "ce n'est pas une bibliothèque iTunes"},
        {"root is a string", plist("<string>Tracks</string>"), "ce n'est pas une bibliothèque iTunes"},
        {"no Tracks", plist("<dict><key>Playlists</key><array/></dict>"),
         "pas de section « Tracks » : est-ce bien l'XML d'iTunes ?"},
        {"Tracks not a dictionary", plist("<dict><key>Tracks</key><array/></dict>"),
         "pas de section « Tracks » : est-ce bien l'XML d'iTunes ?"},
        {"deep nesting, never closed", plist("<dict><key>Tracks</key>" + deep_open), "XML illisible : …"},
    };
    for (const auto& c : cases) {
        auto lib = load(c.content);
        ASSERT_FALSE(lib) << c.name;
        if (c.expected.ends_with("…")) {
            // The ellipsis is a multi-byte UTF-8 character, so its length is taken from a string
            // rather than assumed to be one byte.
            std::string prefix = c.expected.substr(0, c.expected.size() - std::string("…").size());
            EXPECT_TRUE(lib.error().starts_with(prefix)) << c.name << " -> " << lib.error();
            // Guards against a message that is only the prefix, without the reader's explanation
            // after it.
            EXPECT_GT(lib.error().size(), prefix.size()) << c.name << ": the reader's description is missing";
        } else {
            EXPECT_EQ(lib.error(), c.expected) << c.name;
        }
    }
}

TEST(LibraryLoad, MissingFile) {
    // Loaded directly rather than through load(), since no file is written.
    auto lib = Library::load("/nonexistent/quenzo/Library.xml");
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error(), "XML illisible : ouverture impossible : aucun fichier de ce nom");
}

TEST(LibraryLoad, DeeplyNestedButWellFormedDocumentIsRefused) {
    std::string open, close;
    for (int i = 0; i < 5000; ++i) {
        open += "<array>";
        close += "</array>";
    }
    // The deep arrays are well-formed but sit under "Extra", a key the loader does not use; the
    // nesting limit still refuses the whole document.
    auto lib = load(library_doc(track("1", str("Name", "a") + "<key>Extra</key>" + open + close)));
    ASSERT_FALSE(lib);
    EXPECT_TRUE(lib.error().starts_with("XML illisible : imbrication trop profonde")) << lib.error();
}

TEST(LibraryLoad, ReadsTheBinaryForm) {
    test_bplist::Writer w;
    w.ref_size = 2;
    auto k_tracks = w.ascii("Tracks");
    auto k_playlists = w.ascii("Playlists");
    auto k_id = w.ascii("Track ID");
    auto k_name = w.ascii("Name");
    auto k_items = w.ascii("Playlist Items");
    auto id_big = w.integer_bytes(std::string("\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x07", 16));  // 2^64 + 7
    // A UTF-16 string for one title and ASCII for the other, so both string encodings of the
    // binary form are read.
    auto t1 = w.dict({{k_id, w.integer(7)}, {k_name, w.utf16(u"Sept")}});
    auto t2 = w.dict({{k_id, id_big}, {k_name, w.ascii("Big")}});  // id past 64 bits: key "8" is used
    auto tracks = w.dict({{w.ascii("7"), t1}, {w.ascii("8"), t2}});
    auto item7 = w.dict({{k_id, w.integer(7)}});
    auto item8 = w.dict({{k_id, w.integer(8)}});
    auto item_big = w.dict({{k_id, id_big}});
    // Items in the order 8, oversized id, 7.
    auto pl = w.dict({{k_name, w.ascii("Bin")}, {k_items, w.array({item8, item_big, item7})}});
    auto root = w.dict({{k_tracks, tracks}, {k_playlists, w.array({pl})}});
    auto lib = load(w.build(root));
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(titles(*lib), (std::vector<std::string>{"Sept", "Big"}));
    // Item 8 finds "Big" through its key, since its Track ID does not fit 64 bits; the item
    // carrying that same oversized id matches nothing; item 7 finds "Sept".
    EXPECT_EQ(lib->playlists[1].tracks, (std::vector<std::size_t>{1, 0}));
}

TEST(LibraryLoad, ReadsTheTextForm) {
    // The text form has no integers: ids come from the keys, numbers stay absent.
    auto lib = load(R"({
        Tracks = {
            12 = { Name = "Douze"; "Track ID" = 12; Year = 2001; Location = "file:///m/12.mp3"; };
            13 = { Name = Treize; };
        };
        Playlists = ( { Name = Liste; "Playlist Items" = ( { "Track ID" = 13; } ); } );
    })");
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(titles(*lib), (std::vector<std::string>{"Douze", "Treize"}));
    // Year 2001 is read as text in this form, so it counts as missing, while the Location string
    // still yields a path.
    EXPECT_FALSE(lib->tracks[0].year);
    EXPECT_EQ(lib->tracks[0].path->string(), "/m/12.mp3");
    ASSERT_EQ(lib->playlists.size(), 2u);
    EXPECT_TRUE(lib->playlists[1].tracks.empty());  // item ids are text, so no item counts
}

TEST(LibraryLoad, PlaylistsOtherThanAnArrayGiveNoPlaylists) {
    // The root here has only Tracks and Playlists, with no version key, unlike library_doc().
    const std::string tracks = "<key>Tracks</key><dict>" + track("1", num("Track ID", "1") + str("Name", "a")) + "</dict>";
    const std::string one_playlist = playlist(str("Name", "P"), {"1"});
    // No Playlists key, a dictionary, a bare playlist dictionary, and a string: each must give
    // only the generated playlist holding track 0.
    const std::string cases[] = {
        "",
        "<key>Playlists</key><dict><key>P</key>" + one_playlist + "</dict>",
        "<key>Playlists</key>" + one_playlist,
        "<key>Playlists</key><string>P</string>",
    };
    for (const auto& c : cases) {
        auto lib = load(plist("<dict>" + tracks + c + "</dict>"));
        ASSERT_TRUE(lib) << c << ": " << lib.error();
        ASSERT_EQ(lib->playlists.size(), 1u) << c;
        EXPECT_EQ(lib->playlists[0].tracks, (std::vector<std::size_t>{0})) << c;
    }
    // The same playlist inside an array is read.
    auto lib = load(plist("<dict>" + tracks + "<key>Playlists</key><array>" + one_playlist + "</array></dict>"));
    ASSERT_TRUE(lib) << lib.error();
    ASSERT_EQ(lib->playlists.size(), 2u);
    EXPECT_EQ(lib->playlists[1].name, "P");
}

TEST(LibraryLoad, WhatIsNotARegularFileIsRefusedAtOnce) {
    test_support::TempDir dir;
    const auto fifo = dir / "pipe.xml";
    // A FIFO with no writer: opening it for reading would block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string expected;
    };
    const Case cases[] = {
        {fifo, "XML illisible : lecture impossible : ce n'est pas un fichier ordinaire"},  // no writer: would wait
        {"/dev/zero", "XML illisible : lecture impossible : ce n'est pas un fichier ordinaire"},  // never ends
        {dir.path(), "XML illisible : lecture impossible : c'est un dossier"},
    };
    for (const auto& c : cases) {
        // Each load runs on its own thread so a load that blocks or reads forever shows up as a
        // timeout instead of hanging the test.
        auto pending = std::async(std::launch::async, [&] { return Library::load(c.path); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let a reader blocked on the pipe go before failing.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << c.path << " is still being read";
        }
        auto lib = pending.get();
        ASSERT_FALSE(lib) << c.path;
        EXPECT_EQ(lib.error(), c.expected) << c.path;
    }
}

// The load under an address-space limit runs in a fresh run of this program (a forked copy
// would inherit heap room reserved by earlier tests), which writes what it got to a file.
TEST(LibraryLoad, RunningOutOfMemoryGivesTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
    // The limit is set on the address space, which the sanitizer's large reservations would
    // exceed.
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
    // Current virtual size in bytes: the VmSize line of /proc/self/status is in kB. Returns 0 if
    // that line is not found.
    auto address_space = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
        }
        return 0ull;
    };
    // Only the spawned child has this variable: it caps its address space at its current size plus
    // the given megabytes, loads the export, and writes "bibliothèque" or the error text to the
    // outcome file.
    if (const char* limit_mb = std::getenv("QUENZO_TEST_LIMIT_MB")) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = address_space() + std::stoull(limit_mb) * 1024 * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
        auto lib = Library::load(std::getenv("QUENZO_TEST_EXPORT"));
        std::ofstream(std::getenv("QUENZO_TEST_OUTCOME")) << (lib ? "bibliothèque" : lib.error());
        // _Exit ends the child at once with status 0, without running destructors or the rest of
        // the test run, so a zero status means the load returned normally.
        std::_Exit(0);
    }
    test_support::TempDir dir;
    const auto path = dir / "export.xml";
    test_support::ExportShape shape;
    shape.tracks = 3000;
    // 3000 tracks make a load large enough that the smallest margins run out during loading.
    test_support::write_library_export(path, shape);
    // Each limit leaves the load a little more room than the one before; every one of them
    // must end in a library or the message, never in an abort.
    std::vector<std::string> outcomes;
    for (const char* extra_mb : {"1", "2", "3", "4", "6", "8", "16", "512"}) {
        const auto outcome = dir / "outcome.txt";
        // Removed first so that an outcome left by the previous limit cannot be read as this
        // child's.
        std::filesystem::remove(outcome);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
        env_text.push_back(std::string("QUENZO_TEST_LIMIT_MB=") + extra_mb);
        env_text.push_back("QUENZO_TEST_EXPORT=" + path.string());
        env_text.push_back("QUENZO_TEST_OUTCOME=" + outcome.string());
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        // /proc/self/exe starts a fresh copy of this test binary; the filter makes it run only
        // this test, which takes the child branch above.
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=LibraryLoad.RunningOutOfMemoryGivesTheMessage";
        char* argv[] = {program.data(), filter.data(), nullptr};
        pid_t pid = -1;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // The child's test output goes to /dev/null so it does not mix with this run's output.
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A non-zero status or a signal means the child died under the limit instead of returning.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << extra_mb << " MB more: the load died";
        // If the child wrote nothing, the text is empty and the checks below fail.
        std::ifstream in(outcome);
        std::stringstream text;
        text << in.rdbuf();
        outcomes.push_back(text.str());
    }
    for (const std::string& text : outcomes) {
        EXPECT_TRUE(text == "bibliothèque" || text == "XML illisible : mémoire insuffisante") << text;
    }
    // 1 MB more must be too little for the load and 512 MB must be enough.
    EXPECT_EQ(outcomes.front(), "XML illisible : mémoire insuffisante");
    EXPECT_EQ(outcomes.back(), "bibliothèque");
}
