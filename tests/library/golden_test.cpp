// What the library reader makes of a set of documents, compared whole with text files kept
// beside this test: every field of every track, every playlist, every error text, and the
// property-list tree of each document. Run with QUENZO_WRITE_GOLDEN=1 to rewrite the files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "library/library.h"
#include "library/library_doc.h"
#include "platform/plist/bplist_writer.h"
#include "platform/plist/plist.h"
#include "support/library_export.h"
#include "support/temp_dir.h"

using library::Library;
namespace pl = platform::plist;
using namespace test_library;

namespace {

// Golden files live in the source tree, so QUENZO_SOURCE_DIR must be defined when this file is
// compiled, and rewriting them changes the files beside this test.
const std::filesystem::path GOLDEN_DIR = std::filesystem::path(QUENZO_SOURCE_DIR) / "tests/library/golden";

// Bytes as readable text: valid UTF-8 stays, control bytes, quotes, backslashes and
// invalid bytes are escaped.
std::string quote(std::string_view s) {
    // Walks the text one character at a time. A lead byte is copied with its continuation bytes
    // when all of them are present and of the form 10xxxxxx; anything else is written as one
    // escaped byte, and the walk moves on by one. For the bytes a, FF, b the result is a\xFFb
    // inside the quotes.
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2,
        // 1110xxxx is 3 and 11110xxx is 4. A continuation byte or any other lead gives 0, which
        // marks the byte invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text counts as invalid, so no read goes past the
        // end of s.
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // Control bytes and DEL are escaped even though they are valid UTF-8, so a newline inside
        // a field never splits a line of the golden file.
        if (!valid || c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", c);
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out + "\"";
}

// Absent numbers print as a dash, so an absent value and 0 read differently.
std::string number(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

// Turns a load result into text: on failure only the error message, otherwise one line per track
// with every field and one line per playlist. Field order and labels are part of the golden files,
// so any change here means rewriting them.
std::string describe(const std::expected<Library, std::string>& result) {
    if (!result) return "erreur " + quote(result.error()) + "\n";
    std::string out = fmt::format("{} pistes\n", result->tracks.size());
    for (std::size_t i = 0; i < result->tracks.size(); ++i) {
        const library::Track& t = result->tracks[i];
        out += fmt::format("piste {}: titre {} artiste {} album {} artiste_album {} genre {} année {} disque {} "
                           "numéro {} bpm {} durée {} chemin {} clé {}\n",
                           i, quote(t.title), quote(t.artist), quote(t.album), quote(t.album_artist), quote(t.genre),
                           number(t.year), number(t.disc_number), number(t.track_number), number(t.bpm),
                           t.duration_ms, t.path ? quote(t.path->string()) : "-", quote(t.search_key));
    }
    out += fmt::format("{} listes\n", result->playlists.size());
    for (const library::Playlist& p : result->playlists) {
        // Each playlist line gives its name, its depth, a folder mark when set, then its track
        // entries as numbers in stored order.
        out += fmt::format("liste {} profondeur {}{} :", quote(p.name), p.depth, p.folder ? " dossier" : "");
        for (std::size_t index : p.tracks) out += fmt::format(" {}", index);
        out += "\n";
    }
    return out;
}

// Builds decimal digits from the 128-bit magnitude by repeated division, putting each new digit at
// the front. For 1999 the remainders are 9, 9, 9 and 1, which gives 1999. The do-while makes a
// zero magnitude print as 0 rather than nothing.
std::string integer_text(const pl::Integer& i) {
    // Values whose magnitude did not fit print a fixed phrase instead of digits.
    if (i.too_large) return "entier trop grand";
    std::string digits;
    unsigned __int128 m = i.magnitude;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    return (i.negative ? "-" : "") + digits;
}

// Prints a property-list value as an indented tree. A container gives its kind and size, then puts
// each child on its own line two spaces deeper than its own pad, so nesting depth shows as
// indentation.
void describe_value(const pl::Value& v, int indent, std::string& out) {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    // Each branch takes the first accessor that gives a non-null pointer, in the order dict,
    // array, boolean, integer, string.
    if (const pl::Dict* d = v.dict()) {
        out += fmt::format("dict {}\n", d->entries.size());
        for (const pl::Entry& e : d->entries) {
            out += pad + "  " + quote(e.key) + " = ";
            describe_value(e.value, indent + 1, out);
        }
    } else if (const pl::Array* a = v.array()) {
        out += fmt::format("array {}\n", a->items.size());
        for (const pl::Value& item : a->items) {
            out += pad + "  - ";
            describe_value(item, indent + 1, out);
        }
    } else if (const bool* b = v.boolean()) {
        out += *b ? "true\n" : "false\n";
    } else if (const pl::Integer* i = v.integer()) {
        out += integer_text(*i) + "\n";
    } else if (const std::string* s = v.string()) {
        out += quote(*s) + "\n";
    } else {
        // Any other value is read as pl::Other, and std::get throws std::bad_variant_access if the
        // variant holds something else. Real, date and data values print only their kind, so their
        // contents never reach the golden file.
        const auto kind = std::get<pl::Other>(v.data).kind;
        out += kind == pl::Other::Kind::Real ? "real\n" : kind == pl::Other::Kind::Date ? "date\n" : "data\n";
    }
}

// Parses the raw bytes directly, apart from Library::load, so the tree file shows what the parser
// returns even for documents the library rejects. A parse failure prints its message instead of a
// tree.
std::string describe_tree(std::string bytes) {
    auto v = pl::parse(std::move(bytes));
    if (!v) return "erreur " + quote(v.error()) + "\n";
    std::string out;
    describe_value(*v, 0, out);
    return out;
}

// Compares `text` with the golden file `name`, or writes it when asked to.
void check_golden(const std::string& name, const std::string& text) {
    // Setting QUENZO_WRITE_GOLDEN to any value, even an empty one, switches to writing. The file
    // is then replaced by the new text and no comparison is made, so the check passes.
    const auto path = GOLDEN_DIR / name;
    if (std::getenv("QUENZO_WRITE_GOLDEN")) {
        std::filesystem::create_directories(GOLDEN_DIR);
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A missing golden file stops this check with a failure; the caller's later checks still run,
    // because the fatal assertion returns only from this function.
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    const std::string expected = golden.str();
    // Bytes are compared exactly, so line endings and a final newline count.
    if (expected == text) return;
    // Name the first line that differs; the whole texts would drown it.
    std::istringstream a(expected), b(text);
    std::string la, lb;
    // Reads both texts a line at a time until both run out. The first line that differs, or the
    // point where one text ends first, fails and returns.
    for (int line = 1;; ++line) {
        bool more_a = static_cast<bool>(std::getline(a, la));
        bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) break;
        if (la != lb || more_a != more_b) {
            FAIL() << name << " line " << line << "\n  expected: " << la << "\n  got:      " << lb;
        }
    }
    // Reached when every line reads the same yet the bytes differ. With expected text a plus a
    // newline against text a alone, getline gives a for both, and then both end.
    FAIL() << name << " differs";
}

// ---- the documents ----

// One track per piece of text markup, named by its key.
std::string text_track(int id, const std::string& name_element) {
    // The element markup goes in raw after the Name key, so each case tests how the reader turns
    // that markup into text. The id serves as both the dictionary key and the Track ID.
    return track(std::to_string(id), num("Track ID", std::to_string(id)) + "<key>Name</key>" + name_element);
}

// Re-encodes UTF-8 text as little-endian UTF-16 after a byte-order mark, one code unit per
// character. The input must use only one- and two-byte sequences. A two-byte sequence is joined
// from its five and six payload bits: C3 A9 gives 3 shifted left by 6, OR 29 hex, which is E9,
// written as E9 then 00.
std::string utf16le(const std::string& ascii_and_latin) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < ascii_and_latin.size();) {
        unsigned char c = static_cast<unsigned char>(ascii_and_latin[i]);
        char32_t cp = c;
        if (c >= 0x80) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(ascii_and_latin[i + 1]) & 0x3F);
            ++i;
        }
        ++i;
        // Low byte first, then high byte, which is the little-endian order.
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
    }
    return out;
}

// Builds a binary property list by hand, with keys made once and shared between dictionaries. Its
// tracks are a full track, a track whose Track ID is a 16-byte integer, a podcast with no Track
// ID, and a value that is a string rather than a dictionary. One playlist lists those ids out of
// order plus a string item, and a second is marked not visible.
std::string binary_doc() {
    test_bplist::Writer w;
    w.ref_size = 2;
    auto k_tracks = w.ascii("Tracks");
    auto k_playlists = w.ascii("Playlists");
    auto k_id = w.ascii("Track ID");
    auto k_name = w.ascii("Name");
    auto k_items = w.ascii("Playlist Items");
    auto k_location = w.ascii("Location");
    auto k_year = w.ascii("Year");
    // The same integer object serves as a Track ID and as a playlist item, so both name one id.
    auto id_big = w.integer_bytes(std::string("\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x07", 16));
    auto t1 = w.dict({{k_id, w.integer(7)}, {k_name, w.utf16(u"Sept été")}, {k_year, w.integer(1999)},
                      {k_location, w.ascii("file:///m/Caf%C3%A9.mp3")}});
    auto t2 = w.dict({{k_id, id_big}, {k_name, w.ascii("Big")}, {w.ascii("Podcast"), w.boolean(false)}});
    auto t3 = w.dict({{k_name, w.ascii("Pod")}, {w.ascii("Podcast"), w.boolean(true)}});
    auto tracks = w.dict({{w.ascii("7"), t1}, {w.ascii("8"), t2}, {w.ascii("9"), t3}, {w.ascii("10"), w.ascii("x")}});
    auto item7 = w.dict({{k_id, w.integer(7)}});
    auto item8 = w.dict({{k_id, w.integer(8)}});
    auto item_big = w.dict({{k_id, id_big}});
    auto pl = w.dict({{k_name, w.ascii("Bin")}, {k_items, w.array({item8, item_big, item7, w.ascii("x")})}});
    auto hidden = w.dict({{k_name, w.ascii("Hidden")}, {w.ascii("Visible"), w.boolean(false)}});
    auto root = w.dict({{k_tracks, tracks}, {k_playlists, w.array({pl, hidden})}});
    return w.build(root);
}

// A document made of one object that refers to itself, so a reader that follows references without
// limit would never reach a leaf.
std::string binary_cycle() {
    test_bplist::Writer w;
    // Object 0 is an array holding itself.
    w.objects.push_back(std::string("\xA1\x00", 2));
    return w.build(0);
}

// Each entry pairs a name with the exact bytes of one document. The golden files are these
// descriptions joined in this order, so adding, renaming or moving an entry means rewriting them.
std::vector<std::pair<std::string, std::string>> documents() {
    std::vector<std::pair<std::string, std::string>> docs;
    auto add = [&](std::string name, std::string bytes) { docs.emplace_back(std::move(name), std::move(bytes)); };

    // One track sets every field the description prints, with an escaped ampersand and a
    // percent-encoded file location; the second has only its Track ID and so shows the defaults.
    add("all fields",
        library_doc(track("100", num("Track ID", "100") + str("Name", "Café") + str("Artist", "Ana") +
                                     str("Album", "Été") + str("Album Artist", "Ana &amp; Co") + str("Genre", "House") +
                                     num("Year", "2019") + num("Disc Number", "2") + num("Track Number", "7") +
                                     num("BPM", "124") + num("Total Time", "215000") + str("Kind", "MPEG audio file") +
                                     str("Location", "file:///Users/ana/Musique/Caf%C3%A9.mp3")) +
                    track("101", num("Track ID", "101"))));
    // Edge values for each field: durations of zero, negative and one, and years too big or of the
    // wrong type. Also names given as integers, a real BPM, non-file and odd file locations with
    // broken or NUL escapes, flags written as text, and numbers with hex, signs and spaces.
    add("defaults and wrong types",
        library_doc(track("1", str("Name", "time 0") + num("Total Time", "0")) +
                    track("2", str("Name", "time -5") + num("Total Time", "-5")) +
                    track("3", str("Name", "time 1") + num("Total Time", "1")) +
                    track("4", str("Name", "year 2^64+1") + num("Year", "18446744073709551617")) +
                    track("5", str("Name", "year min") + num("Year", "-9223372036854775808")) +
                    track("6", str("Name", "year text") + str("Year", "2001")) +
                    track("7", num("Name", "5")) + track("8", str("Name", "bpm real") + "<key>BPM</key><real>128.0</real>") +
                    track("9", str("Name", "web") + str("Location", "http://radio.example/stream")) +
                    track("10", str("Name", "location int") + num("Location", "3")) +
                    track("11", str("Name", "localhost") + str("Location", "file://localhost/Music/A%20B%2B%23.m4a")) +
                    track("12", str("Name", "host") + str("Location", "file://server/share/a.mp3")) +
                    track("13", str("Name", "bare scheme") + str("Location", "file://")) +
                    track("14", str("Name", "bad escapes") + str("Location", "file:///a%2/b%zz/c%FF%fe/d+e%")) +
                    track("15", str("Name", "nul escape") + str("Location", "file:///a%00b")) +
                    track("16", str("Name", "upper scheme") + str("Location", "FILE:///a.mp3")) +
                    track("17", str("Name", "podcast false") + flag("Podcast", false) + str("Track Type", "File")) +
                    track("18", str("Name", "movie text") + str("Movie", "true")) +
                    track("19", str("Name", "type url lower") + str("Track Type", "url")) +
                    track("20", str("Name", "numbers") + num("Disc Number", "-1") + num("Track Number", "0x10") +
                                    num("BPM", " +7 ") + num("Year", "0"))));
    // Tracks flagged as movie, TV show, podcast, music video or URL sit beside tracks whose flags
    // are false or whose Track Type differs, plus an entry that holds a string.
    add("skipped kinds",
        library_doc(track("1", str("Name", "keep")) + track("2", str("Name", "movie") + flag("Movie", true)) +
                    track("3", str("Name", "tv") + flag("TV Show", true)) +
                    track("4", str("Name", "pod") + flag("Podcast", true)) +
                    track("5", str("Name", "clip") + flag("Music Video", true)) +
                    track("6", str("Name", "stream") + str("Track Type", "URL")) +
                    "<key>7</key><string>not a dict</string>" +
                    track("8", str("Name", "keep too") + flag("Movie", false) + str("Track Type", "Remote"))));
    // Dictionary keys and Track IDs disagree on purpose: some keys are not plain numbers, one
    // Track ID is too large for 64 bits, and two tracks share Track ID 42. The playlist names ids
    // that match only a key, only a Track ID, or nothing.
    add("ids",
        library_doc(track("1234", str("Name", "key 1234")) + track("abc", str("Name", "first unnamed")) +
                        track("xyz", str("Name", "last unnamed")) + track("5", num("Track ID", "77") + str("Name", "id 77")) +
                        track("+12", str("Name", "plus 12")) + track("-3", str("Name", "minus 3")) +
                        track(" 8", str("Name", "space 8")) +
                        track("9", num("Track ID", "99999999999999999999") + str("Name", "key 9")) +
                        track("42", num("Track ID", "42") + str("Name", "dup old")) +
                        track("43", num("Track ID", "42") + str("Name", "dup new")),
                    playlist(str("Name", "P"), {"1234", "-1", "77", "5", "12", "-3", "9", "42", "8", "404"})));
    // Covers master, distinguished and hidden playlists, and a folder with children. It also has a
    // child listed before its parent, a missing parent, a self-parent, a two-playlist ring, an
    // item with an unknown id, and entries that are not dictionaries or hold items of the wrong
    // type.
    add("playlists filtered and flattened",
        library_doc(track("1", num("Track ID", "1") + str("Name", "a")) + track("2", num("Track ID", "2") + str("Name", "b")),
                    playlist(str("Name", "Library") + flag("Master", true), {"1", "2"}) +
                        playlist(str("Name", "Music") + num("Distinguished Kind", "4"), {"1"}) +
                        playlist(str("Name", "Built-in") + "<key>Distinguished Kind</key><string>x</string>", {}) +
                        playlist(str("Name", "Hidden") + flag("Visible", false), {"1"}) +
                        playlist(str("Name", "Grandchild") + str("Playlist Persistent ID", "G") +
                                     str("Parent Persistent ID", "C1"), {"2"}) +
                        playlist(str("Name", "Folder") + flag("Folder", true) + str("Playlist Persistent ID", "F"), {}) +
                        playlist(str("Name", "Child 1") + str("Playlist Persistent ID", "C1") +
                                     str("Parent Persistent ID", "F"), {"2", "1", "2", "3"}) +
                        playlist(str("Name", "Child 2") + str("Playlist Persistent ID", "C2") +
                                     str("Parent Persistent ID", "F") + flag("Visible", true) + flag("Master", false), {}) +
                        playlist(str("Name", "Orphan") + str("Parent Persistent ID", "gone"), {"1"}) +
                        playlist(str("Name", "Self") + str("Playlist Persistent ID", "S") + str("Parent Persistent ID", "S"), {"1"}) +
                        playlist(str("Name", "Ring A") + str("Playlist Persistent ID", "RA") + str("Parent Persistent ID", "RB"), {}) +
                        playlist(str("Name", "Ring B") + str("Playlist Persistent ID", "RB") + str("Parent Persistent ID", "RA"), {}) +
                        "<string>not a playlist</string>" +
                        "<dict><key>Name</key><string>Odd items</string><key>Playlist Items</key><array>"
                        "<string>1</string><dict><key>Track ID</key><string>1</string></dict><dict/>"
                        "<dict><key>Track ID</key><integer>2</integer></dict></array></dict>" +
                        "<dict><key>Playlist Items</key><string>none</string></dict>"));
    // Artists and albums that differ only in case, one track grouped by album artist, and a name
    // starting with a non-ASCII letter take album ordering through a full load.
    add("album order",
        library_doc(track("1", str("Name", "b2") + str("Artist", "Beta") + str("Album", "X") + num("Track Number", "2")) +
                        track("2", str("Name", "a") + str("Artist", "alpha") + str("Album", "Y")) +
                        track("3", str("Name", "b1") + str("Artist", "BETA") + str("Album", "x") + num("Track Number", "1")) +
                        track("4", str("Name", "b0") + str("Artist", "Zed") + str("Album Artist", "beta") + str("Album", "X")) +
                        track("5", str("Name", "É") + str("Artist", "Élodie") + str("Album", "Été")),
                    playlist(str("Name", "Mine"), {"1"})));
    add("empty tracks", library_doc(""));
    // Playlists appears as a dictionary here, as a string next, then before Tracks, so wrong
    // container types and key order reach the reader.
    add("playlists a dictionary",
        plist("<dict><key>Tracks</key><dict>" + track("1", num("Track ID", "1")) +
                  "</dict><key>Playlists</key><dict><key>P</key>" + playlist(str("Name", "P"), {"1"}) + "</dict></dict>"));
    add("playlists a string",
        plist("<dict><key>Tracks</key><dict>" + track("1", num("Track ID", "1")) +
                  "</dict><key>Playlists</key><string>P</string></dict>"));
    add("playlists before tracks",
        plist("<dict><key>Playlists</key><array>" + playlist(str("Name", "Early"), {"2", "1"}) +
                  "</array><key>Tracks</key><dict>" + track("1", num("Track ID", "1") + str("Name", "one")) +
                  track("2", num("Track ID", "2") + str("Name", "two")) + "</dict></dict>"));
    // Keys repeat within one dictionary: Tracks first as an array and then as a dictionary,
    // Playlists twice, and fields or whole entries twice with differing values. The output shows
    // which occurrence is kept.
    add("repeated keys",
        plist("<dict><key>Tracks</key><array/><key>Playlists</key><array>" +
                  playlist(str("Name", "first list"), {"1"}) + "</array><key>Tracks</key><dict>" +
                  track("1", num("Track ID", "1") + str("Name", "first") + num("Track ID", "5")) +
                  track("2", str("Name", "two") + num("Name", "3") + str("Artist", "A") + str("Artist", "B")) +
                  track("1", num("Track ID", "1") + str("Name", "again") + flag("Movie", true) + flag("Movie", false)) +
                  track("3", str("Name", "movie later") + flag("Movie", true)) +
                  track("3", str("Name", "three")) +
                  track("4", str("Name", "skipped at last") + str("Track Type", "File") + str("Track Type", "URL")) +
                  "</dict><key>Playlists</key><array>" +
                  "<dict><key>Name</key><string>Later</string><key>Playlist Items</key><array>"
                  "<dict><key>Track ID</key><integer>2</integer></dict></array>"
                  "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>1</integer>"
                  "<key>Track ID</key><integer>3</integer></dict></array><key>Name</key><string>Last name</string></dict>" +
                  "<dict><key>Name</key><string>Shown</string><key>Visible</key><false/><key>Visible</key><true/></dict>" +
                  "</array></dict>"));

    // Text in its markup forms.
    add("text markup",
        library_doc(text_track(1, "<string> </string>") + text_track(2, "<string>  <!-- c --></string>") +
                    text_track(3, "<string><!-- c -->  </string>") + text_track(4, "<string>a<!--c-->  </string>") +
                    text_track(5, "<string> a <![CDATA[ b ]]> </string>") +
                    text_track(6, "<string><![CDATA[  ]]></string>") + text_track(7, "<string>&#32;</string>") +
                    text_track(8, "<string> &#32; </string>") + text_track(9, "<string>x<b>inner</b>y</string>") +
                    text_track(10, "<string><?pi x?>z</string>") + text_track(11, "<string>a\r\nb\rc\n</string>") +
                    text_track(12, "<string>\t\r\n</string>") + text_track(13, "<string/>") +
                    text_track(14, "<string></string>") + text_track(15, "<string a=\"1\" b='2'>attr</string>") +
                    text_track(16, "<string>&amp;&lt;&gt;&quot;&apos;&#233;&#xE9;&#x1F600;</string>") +
                    text_track(17, "<string><![CDATA[a]]b]]]]><![CDATA[>]]></string>") +
                    text_track(18, "<string> <b/> </string>") + text_track(19, "<string><b/> </string>") +
                    text_track(20, "<string> <![CDATA[]]></string>") + text_track(21, "<string >spaced</string >") +
                    text_track(22, "<string>\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xF0\x9F\x8E\xB5</string>") +
                    "<key> 23 </key><dict><key> Name</key><string>key with spaces</string>"
                    "<key>Name</key><string>plain</string></dict>" +
                    "<key>2<!--x-->4</key><dict><key>Na<![CDATA[me]]></key><string>split key</string></dict>" +
                    track("25", num("Track Number", " 12 ") + num("Disc Number", "1<!---->2") +
                                    num("Year", "<![CDATA[1987]]>") + num("BPM", "1<b>9</b>2") + str("Name", "ints")) +
                    track("26", "<key>Movie</key><true>junk<widget/></true>" + str("Name", "true with content")) +
                    track("27", str("Name", "false with content") + "<key>Podcast</key><false><true/></false>") +
                    track("28", str("Name", "nested in data") + "<key>x</key><data><dict><bogus/></dict></data>") +
                    "<key>29</key><dict> text <key>Name</key> more <string>text between</string> tail </dict>"));
    // Unknown and malformed character references, a bare ampersand, and a literal ]]> inside text.
    add("entities", library_doc(text_track(1, "<string>&foo;</string>") + text_track(2, "<string>a & b</string>") +
                                text_track(3, "<string>&#0;</string>") + text_track(4, "<string>&#xD800;</string>") +
                                text_track(5, "<string>&#xZZ;</string>") + text_track(6, "<string>]]></string>")));
    // A DOCTYPE whose internal subset declares an entity that the text then uses.
    add("internal entity",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY who \"Ana\">]>\n<plist><dict><key>Tracks</key><dict>" +
            text_track(1, "<string>&who;</string>") + "</dict></dict></plist>");
    // An internal subset holding only an element declaration, an attribute list and a comment.
    add("internal subset without entities",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ELEMENT plist ANY><!ATTLIST plist version CDATA \"1.0\">"
        "<!-- c -->]>\n<plist><dict><key>Tracks</key><dict>" + text_track(1, "<string>ok</string>") +
            "</dict></dict></plist>");
    // Single high bytes beside multi-byte UTF-8 under several declared encodings, including UTF-16
    // declared over bytes that are not UTF-16.
    add("latin-1 declared",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict><key>Tracks</key><dict>" +
            text_track(1, "<string>caf\xE9</string>") + text_track(2, "<string>\xC3\xA9</string>") + "</dict></dict></plist>");
    add("latin1 short name declared",
        "<?xml version=\"1.0\" encoding='latin1'?><plist><dict><key>Tracks</key><dict>" +
            text_track(1, "<string>caf\xE9</string>") + "</dict></dict></plist>");
    add("windows-1252 declared",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><plist><dict><key>Tracks</key><dict>" +
            text_track(1, "<string>caf\xE9 \xC3\xA9</string>") + "</dict></dict></plist>");
    add("utf-16 declared, utf-8 bytes",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict><key>Tracks</key><dict>" +
            text_track(1, "<string>\xC3\xA9</string>") + "</dict></dict></plist>");
    add("byte-order mark", "\xEF\xBB\xBF" + library_doc(text_track(1, "<string>bom</string>")));
    add("utf-16",
        utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict><key>Tracks</key><dict>" +
                text_track(1, "<string>Éric</string>") + "</dict></dict></plist>"));
    add("invalid utf-8", library_doc(text_track(1, "<string>a\xFF\xC3(b</string>")));
    // The length argument keeps the NUL byte and what follows; built from the literal alone, the
    // string would stop at the NUL.
    add("nul after root", library_doc(text_track(1, "<string>n</string>")) + std::string("\0junk<", 6));
    add("nul inside text", library_doc(text_track(1, std::string("<string>a\0b</string>", 20))));
    // Content after the root element: a second root, plain text, and comments and processing
    // instructions on both sides.
    add("two roots", library_doc(text_track(1, "<string>first</string>")) + "<plist><dict/></plist>");
    add("text after root", library_doc(text_track(1, "<string>t</string>")) + "trailing words");
    add("comments and instructions around",
        "<!-- before --><?pi before?>\n" + library_doc(text_track(1, "<string>c</string>")) + "<!-- after --><?pi after?>\n");
    // Roots without the plist element, then a document with only a declaration.
    add("headerless dict", "<dict><key>Tracks</key><dict>" + text_track(1, "<string>h</string>") + "</dict></dict>");
    add("headerless array", "<array><dict/></array>");
    add("namespaced names", plist("<dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key>"
                                      "<x:string>ns</x:string></dict></dict></dict>"));
    add("declaration only", "<?xml version=\"1.0\"?>\n");
    // Malformed markup: mismatched and unclosed tags, and an attribute that is unquoted or
    // repeated.
    add("mismatched end tag", library_doc(text_track(1, "<string>a</strong>")));
    add("unclosed root", "<plist><dict><key>Tracks</key><dict/></dict>");
    add("attribute without quotes", "<plist version=1.0><dict/></plist>");
    add("duplicate attribute", "<plist a=\"1\" a=\"2\"><dict><key>Tracks</key><dict/></dict></plist>");
    // A plist element holding two values, nothing, or bare text, then a root that is not plist at
    // all.
    add("plist with two values", plist("<string>a</string><string>b</string>"));
    add("plist empty", plist(""));
    add("plist text only", "<plist> just text </plist>");
    add("unknown root", "<html><body>pas une liste</body></html>");
    add("unknown element in a track", library_doc(track("1", str("Name", "a") + "<key>Odd</key><widget/>")));
    add("unknown element in a playlist",
        library_doc(track("1", str("Name", "a")), "<dict><key>Name</key><string>P</string><key>X</key><dat/></dict>"));
    // Dictionary structure errors: a value where a key belongs, a key with no value, and a key
    // where a value belongs.
    add("key expected", library_doc(track("1", "<string>a</string><string>b</string>")));
    add("key without value", library_doc(track("1", "<key>Name</key>")));
    add("key as value", library_doc(track("1", "<key>Name</key><key>b</key><string>c</string>")));
    // Integer text that is not a number, that is empty, or that is one past the largest 128-bit
    // unsigned value.
    add("unreadable integer", library_doc(track("1", num("Year", "douze"))));
    add("empty integer", library_doc(track("1", num("Year", ""))));
    add("integer past 128 bits", library_doc(track("1", num("Year", "340282366920938463463374607431768211456"))));
    // An integer error inside a playlist, met only after the tracks have been read.
    add("integer error after tracks", library_doc(track("1", str("Name", "a")), "<dict>" + num("Playlist ID", "1.5") + "</dict>"));
    // Drops the last 10 characters of the same document, so an integer error meets a broken end.
    add("integer error and broken end",
        library_doc(track("1", num("Year", "x"))).substr(0, library_doc(track("1", num("Year", "x"))).size() - 10));
    // An empty file and one document cut at two lengths.
    add("0-byte file", "");
    add("truncated", library_doc(track("1", str("Name", "a"))).substr(0, 120));
    add("truncated in a tag", library_doc(track("1", str("Name", "a"))).substr(0, 200));
    // Files that are not plists: a PNG header and an HTML page.
    add("png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    add("html page", "<!DOCTYPE html><html><body>x</body></html>");
    // Well-formed plists whose root or Tracks value has the wrong shape, or that have no Tracks.
    add("root is an array", plist("<array><dict/></array>"));
    add("root is a string", plist("<string>Tracks</string>"));
    add("no Tracks", plist("<dict><key>Playlists</key><array/></dict>"));
    add("Tracks not a dictionary", plist("<dict><key>Tracks</key><array/></dict>"));
    {
        // Nesting depth: 3000 arrays never closed, 600 balanced arrays in an extra field and
        // inside a string, and 508 balanced arrays, which the document name calls the limit.
        std::string open, close;
        for (int i = 0; i < 3000; ++i) open += "<array>";
        add("deep, never closed", plist("<dict><key>Tracks</key>" + open));
        // close holds 600 closing tags and is reused by both 600-deep documents.
        for (int i = 0; i < 600; ++i) close += "</array>";
        std::string open600;
        for (int i = 0; i < 600; ++i) open600 += "<array>";
        add("deep and well formed", library_doc(track("1", str("Name", "a") + "<key>Extra</key>" + open600 + close)));
        std::string open510, close510;
        for (int i = 0; i < 508; ++i) {
            open510 += "<array>";
            close510 += "</array>";
        }
        add("deep at the limit", library_doc(track("1", str("Name", "a") + "<key>Extra</key>" + open510 + close510)));
        add("deep inside a string", library_doc(track("1", "<key>Name</key><string>s" + open600 + close + "</string>")));
    }
    // The binary document whole, the self-referring one, and the binary document cut to its first
    // 40 bytes.
    add("binary", binary_doc());
    add("binary cycle", binary_cycle());
    add("binary truncated", binary_doc().substr(0, 40));
    // The text property-list form: quoted and bare strings, backslash-U escapes, a data value as a
    // flag, a track given as a list, and a playlist list with a string in it.
    add("text form", R"({
        Tracks = {
            12 = { Name = "Douze \U00e9t\U00E9"; "Track ID" = 12; Year = 2001; Location = "file:///m/12.mp3"; };
            13 = { Name = Treize; Podcast = <01>; };
            14 = ( a, b );
        };
        Playlists = ( { Name = Liste; "Playlist Items" = ( { "Track ID" = 13; } ); }, x );
    })");
    // Text form cut short, a dictionary used as a key, and line and block comments.
    add("text form broken", "{ Tracks = { 1 = { Name = \"a\"; }; ");
    add("text form dictionary key", "{ Tracks = { { a = b; } = c; }; }");
    add("text form comment", "// c\n{ /* x */ Tracks = {}; }");
    return docs;
}

}  // namespace

// Each document is written to the same file in turn, so each load sees only its own bytes. The
// library description comes from that file, while the tree comes from the bytes directly.
TEST(LibraryGolden, EveryDocumentReadsAsBefore) {
    test_support::TempDir dir;
    std::string library_text, tree_text;
    for (const auto& [name, bytes] : documents()) {
        const auto path = dir / "library.xml";
        // Binary mode writes the bytes as given, with no newline translation.
        std::ofstream(path, std::ios::binary) << bytes;
        library_text += "== " + name + "\n" + describe(Library::load(path));
        tree_text += "== " + name + "\n" + describe_tree(bytes);
    }
    // Both files are checked even if the first fails, since a failure inside check_golden returns
    // only from it.
    check_golden("documents.txt", library_text);
    check_golden("trees.txt", tree_text);
}

TEST(LibraryGolden, FilesThatCannotBeRead) {
    test_support::TempDir dir;
    std::string text;
    // A path that does not exist and a path that is a directory; the golden file records what load
    // returns for each.
    text += "== missing\n" + describe(Library::load(dir / "absent.xml"));
    text += "== folder\n" + describe(Library::load(dir.path()));
    check_golden("files.txt", text);
}

TEST(LibraryGolden, GeneratedExport) {
    test_support::TempDir dir;
    const auto path = dir / "export.xml";
    test_support::ExportShape shape;
    // Fixed shape and seed, since the golden comparison needs the same generated file on every
    // run.
    shape.tracks = 400;
    shape.playlists = 7;
    shape.playlist_items = 30;
    shape.seed = 7;
    test_support::write_library_export(path, shape);
    // If the generated file shrinks below 196608 bytes, the test stops here instead of comparing a
    // file too small to cross block boundaries.
    ASSERT_GT(std::filesystem::file_size(path), 3u * 65536) << "the export must span several read blocks";
    check_golden("export.txt", describe(Library::load(path)));
}
