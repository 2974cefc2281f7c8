/*
 * Runs scan::scan over a music tree built to hold what real folders hold. The tests check which
 * files become tracks, their order and titles, the playlists made from the folder tree, the errors
 * for a bad folder, and the cache file the scan reads and rewrites. make_files writes the tone and
 * the RIFF-tagged WAVs once for the suite into *dir, and SetUp copies them into a fresh tree under
 * root for every test. Cache tests change the cache between two scans, either by editing one title
 * or by marking every title with mark_cached_titles, so a track taken from the cache shows it in
 * its title.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis/fixtures.h"
#include "config/file_io.h"
#include "platform/text/utf8.h"
#include "scan/cache.h"
#include "scan/cache_marks.h"
#include "scan/scan.h"
#include "scan/tags.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A 16-bit stereo WAV of `samples` carrying RIFF INFO tags (INAM title, IART artist, IPRD album,
// IPRT track), written here rather than by an encoder so that each test process starts at once.
void write_tagged_wav(const fs::path& path, const std::vector<float>& samples,
                      const std::vector<std::pair<std::string, std::string>>& tags) {
    // Each INFO entry is a four-letter id, a little-endian size counting the text and its NUL,
    // then the value padded to an even length. For Zed the value is 4 bytes and the size 4; for C
    // un the value is 5 bytes padded to 6, while the size stays 5.
    std::string info = "INFO";
    for (const auto& [id, text] : tags) {
        std::string value = text + '\0';
        if (value.size() % 2) value.push_back('\0');
        const auto size = static_cast<std::uint32_t>(text.size() + 1);
        info += id;
        for (int shift = 0; shift < 32; shift += 8) info.push_back(static_cast<char>((size >> shift) & 0xFF));
        info += value;
    }
    // The plain file is written and read back, so that its header and its data can be split around
    // the new chunk.
    fixtures::write_wav16(path, 44100, 2, samples);
    std::vector<std::uint8_t> wav = fixtures::read_bytes(path);
    auto u32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 24)};
    };
    // RIFF header and "fmt " chunk (36 bytes), then LIST, then the "data" chunk.
    std::vector<std::uint8_t> out(wav.begin(), wav.begin() + 36);
    // The LIST size covers the INFO payload alone; every entry has an even length, so no pad byte
    // has to follow the chunk.
    const std::vector<std::uint8_t> list_size = u32(static_cast<std::uint32_t>(info.size()));
    out.insert(out.end(), {'L', 'I', 'S', 'T'});
    out.insert(out.end(), list_size.begin(), list_size.end());
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), wav.begin() + 36, wav.end());
    // The RIFF size covers everything after its own eight bytes of id and size, so it must grow by
    // the LIST chunk just inserted.
    const std::vector<std::uint8_t> riff_size = u32(static_cast<std::uint32_t>(out.size() - 8));
    std::copy(riff_size.begin(), riff_size.end(), out.begin() + 4);
    fixtures::write_bytes(path, out);
}

// A music folder as people have them: tagged files in nested folders, names that are not UTF-8,
// hidden entries, links to files and folders, a link loop, a dangling link, a named pipe, empty and
// garbage files, audio extensions in capitals, and files that are not audio. (How each format's
// tags are read is the tags test's business.)
class ScanFolder : public fixtures::SuiteFiles<ScanFolder> {
public:
    // c1 carries track 2 and c2 track 1, so album order and file order disagree.
    static bool make_files() {
        const std::vector<float> tone = fixtures::stereo_tones(44100, 0.5);
        fixtures::write_wav16(*dir / "tone.wav", 44100, 2, tone);
        write_tagged_wav(*dir / "c1.wav", tone, {{"INAM", "C un"}, {"IART", "Zed"}, {"IPRD", "Cé"}, {"IPRT", "2"}});
        write_tagged_wav(*dir / "c2.wav", tone, {{"INAM", "C deux"}, {"IART", "Zed"}, {"IPRD", "Cé"}, {"IPRT", "1"}});
        write_tagged_wav(*dir / "d.wav", tone, {{"INAM", "Dé"}, {"IART", "Abba"}});
        return true;
    }

protected:
    // The tree, made fresh under `root` for each test.
    void SetUp() override {
        fixtures::SuiteFiles<ScanFolder>::SetUp();
        root = music.path() / "Musique";
        // .git is hidden, the Disques folder name ends in the byte 0xE9, which is not UTF-8, and E
        // will hold only a text file.
        for (const char* folder : {"A/B/C", "D", "E", ".git", "Disques\xe9"}) fs::create_directories(root / folder);
        copy("c1.wav", "A/B/C/c1.wav");
        copy("c2.wav", "A/B/C/c2.wav");
        copy("d.wav", "D/d.wav");
        // WAV data under capitalised MP3 and AIFF names is still listed: the listing goes by
        // extension, whatever its case.
        copy("tone.wav", "D/Song.MP3");
        copy("tone.wav", "D/track.AIFF");
        copy("tone.wav", "root.wav");
        copy("tone.wav", "caf\xe9.wav");
        copy("tone.wav", "Disques\xe9/un.wav");
        copy("tone.wav", "a-b.wav");
        // The hidden folder, the ._ file, .opus, .mp4 and the copy without an extension are all
        // absent from the expected listing.
        copy("tone.wav", ".git/hidden.mp3");
        copy("tone.wav", "._song.mp3");
        copy("tone.wav", "song.opus");
        copy("tone.wav", "song.mp4");
        copy("tone.wav", "noext");
        fixtures::write_bytes(root / "E/notes.txt", {'x'});
        // An empty file and 4096 bytes of garbage with audio extensions are still listed; the
        // empty one gets no duration.
        fixtures::write_bytes(root / "empty.mp3", {});
        fixtures::write_bytes(root / "garbage.flac", std::vector<std::uint8_t>(4096, 0x5a));
        // lien.mp3 is listed with c1's tags, while the self-link boucle.mp3 and the dangling
        // perdu.mp3 are listed by their names.
        fs::create_symlink(root / "A/B/C/c1.wav", root / "lien.mp3");
        fs::create_symlink(root / "A", root / "lienA");     // a linked folder is not entered
        fs::create_symlink("../..", root / "A/B/haut");     // nor a loop back up the tree
        fs::create_symlink("boucle.mp3", root / "boucle.mp3");
        fs::create_symlink("nulle-part.mp3", root / "perdu.mp3");
        ::mkfifo((root / "x.mp3").c_str(), 0644);
    }

    void copy(const char* from, const std::string& to) { fs::copy_file(*dir / from, root / to); }

    // A fresh Progress is made for each scan and kept as a member, so the counters can be read
    // after the call. A hang fails after 60 s, and abort is needed because the future's destructor
    // would otherwise wait on the hung thread.
    std::expected<library::Library, std::string> scan_root(const std::optional<fs::path>& cache = std::nullopt) {
        progress = std::make_shared<scan::Progress>();
        auto running = std::async(std::launch::async, [&] { return scan::scan(root, cache, *progress); });
        if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the scan hangs";
            std::abort();
        }
        return running.get();
    }

    static std::vector<std::string> relative(const library::Library& lib, const std::vector<std::size_t>& indices,
                                             const fs::path& base) {
        std::vector<std::string> out;
        // Paths are made relative to base, so the expectations read the same whatever the
        // temporary directory is.
        for (std::size_t i : indices) out.push_back(lib.tracks[i].path->lexically_relative(base).string());
        return out;
    }

    fixtures::TempDir music;
    fs::path root;
    std::shared_ptr<scan::Progress> progress;
};

TEST_F(ScanFolder, TracksInComponentOrderWithTheirTitles) {
    auto lib = scan_root();
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(lib->source, root);
    std::vector<std::size_t> all(lib->tracks.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // Components are compared as bytes, so capitals sort before lower case: D/Song.MP3 comes
    // before D/d.wav.
    const std::vector<std::string> files = {
        "A/B/C/c1.wav", "A/B/C/c2.wav", "D/Song.MP3", "D/d.wav", "D/track.AIFF", "Disques\xe9/un.wav",
        "a-b.wav", "boucle.mp3", "caf\xe9.wav", "empty.mp3", "garbage.flac", "lien.mp3", "perdu.mp3",
        "root.wav", "x.mp3"};
    EXPECT_EQ(relative(*lib, all, root), files);
    EXPECT_EQ(progress->total.load(), files.size());
    EXPECT_EQ(progress->done.load(), files.size());

    std::vector<std::string> titles;
    for (const auto& t : lib->tracks) titles.push_back(t.title);
    // Untagged files take their name without the extension; the byte 0xE9 in café shows as U+FFFD
    // in the title; lien.mp3 carries c1's title.
    EXPECT_EQ(titles, (std::vector<std::string>{"C un", "C deux", "Song", "Dé", "track", "un", "a-b", "boucle",
                                                "caf\xef\xbf\xbd", "empty", "garbage", "C un", "perdu", "root", "x"}));
    // The trailing space stands for the empty album artist.
    EXPECT_EQ(lib->tracks[0].search_key, "c un zed cé ") << "title, artist, album, album artist, folded";
    EXPECT_GT(lib->tracks[0].duration_ms, 400u);
    // Index 9 is empty.mp3 in the order above.
    EXPECT_EQ(lib->tracks[9].duration_ms, 0u) << "an empty file is listed without a duration";
}

TEST_F(ScanFolder, PlaylistZeroInAlbumOrderThenOnePerSubFolder) {
    auto lib = scan_root();
    ASSERT_TRUE(lib) << lib.error();
    // Tout le dossier, plus one playlist each for A, B, C, D and Disques; E holds no audio and
    // .git is hidden.
    ASSERT_EQ(lib->playlists.size(), 6u);

    const library::Playlist& all = lib->playlists[0];
    EXPECT_EQ(all.name, "Tout le dossier");
    EXPECT_EQ(all.depth, 0u);
    EXPECT_FALSE(all.folder);
    ASSERT_EQ(all.tracks.size(), lib->tracks.size());
    // Untagged files first (empty artist and album, by title), then "Abba", then Zed's album by
    // track number, the link to track 2 after the file itself (a stable sort).
    const std::vector<std::size_t> last(all.tracks.end() - 4, all.tracks.end());
    EXPECT_EQ(relative(*lib, last, root),
              (std::vector<std::string>{"D/d.wav", "A/B/C/c2.wav", "A/B/C/c1.wav", "lien.mp3"}));
    // Untagged tracks sort by title, and S sorts before every lower-case letter.
    EXPECT_EQ(lib->tracks[all.tracks[0]].title, "Song") << "titles compare as raw bytes";

    struct Expected {
        std::string name;
        std::size_t depth;
        bool folder;
        std::vector<std::string> files;
    };
    // Depth is the nesting below root. folder is true for A and B, which hold no audio of their
    // own, only the way down to C. Disques shows U+FFFD in its name while the paths keep the raw
    // byte.
    const Expected expected[] = {
        {"A", 0, true, {"A/B/C/c1.wav", "A/B/C/c2.wav"}},
        {"B", 1, true, {"A/B/C/c1.wav", "A/B/C/c2.wav"}},
        {"C", 2, false, {"A/B/C/c1.wav", "A/B/C/c2.wav"}},
        {"D", 0, false, {"D/Song.MP3", "D/d.wav", "D/track.AIFF"}},
        {"Disques\xef\xbf\xbd", 0, false, {"Disques\xe9/un.wav"}},
    };
    for (std::size_t p = 0; p < std::size(expected); ++p) {
        SCOPED_TRACE(expected[p].name);
        const library::Playlist& got = lib->playlists[p + 1];
        EXPECT_EQ(got.name, expected[p].name);
        EXPECT_EQ(got.depth, expected[p].depth);
        EXPECT_EQ(got.folder, expected[p].folder);
        EXPECT_EQ(relative(*lib, got.tracks, root), expected[p].files);
    }
}

TEST_F(ScanFolder, NotAFolderOrNoAudioIsAnError) {
    scan::Progress p;
    for (const char* name : {"root.wav", "absent"}) {
        // A file and an absent path give the same not-found message, naming the path.
        EXPECT_EQ(scan::scan(root / name, std::nullopt, p).error(), "dossier introuvable : " + (root / name).string());
    }
    EXPECT_EQ(scan::scan(root / "E", std::nullopt, p).error(), "aucun fichier son dans ce dossier");
    // .git/.. names root itself, so all 15 tracks are found.
    EXPECT_EQ(scan::scan(root / ".git/..", std::nullopt, p).value().tracks.size(), 15u) << "any spelling of a folder";
    // A linked folder given as the folder to scan is followed.
    EXPECT_EQ(scan::scan(root / "lienA", std::nullopt, p).value().tracks.size(), 2u);
}

// The lines of a cache file, each split into its fields.
std::vector<std::vector<std::string>> cache_lines(const fs::path& file) {
    // Only text ending in LF counts as a line, and a last piece without LF is dropped. Empty
    // fields are kept, so a, TAB, b, TAB gives three fields.
    std::vector<std::vector<std::string>> lines;
    const std::string text = config::read_file(file).value_or("");
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        const std::string line = text.substr(start, end - start);
        for (std::size_t f = 0, tab;; f = tab + 1) {
            tab = line.find('\t', f);
            fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
            if (tab == std::string::npos) break;
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

TEST_F(ScanFolder, TheCacheListsExactlyThisScansFilesInOrder) {
    const fs::path cache = music.path() / "reglages" / "cache-dossier.tsv";
    auto lib = scan_root(cache);
    ASSERT_TRUE(lib) << lib.error();
    const auto lines = cache_lines(cache);
    // There is one line per track, in library order, each with twelve fields and the track's title
    // as the third.
    ASSERT_EQ(lines.size(), lib->tracks.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].size(), 12u);
        EXPECT_EQ(lines[i][2], lib->tracks[i].title);
    }
    // Field 0 is the full path, field 1 the mtime as scan::mtime gives it, field 3 the artist and
    // field 9 the track number.
    EXPECT_EQ(lines[0][0], (root / "A/B/C/c1.wav").string());
    EXPECT_EQ(lines[0][1], std::to_string(scan::mtime(root / "A/B/C/c1.wav")));
    EXPECT_EQ(lines[0][3], "Zed");
    EXPECT_EQ(lines[0][9], "2");
    // Entry 8 is café, whose byte 0xE9 is written as an escape.
    EXPECT_EQ(lines[8][0], root.string() + "/caf\\xe9.wav") << "bytes that are not UTF-8 written as escapes";
    // Entry 14 is the named pipe x.mp3.
    EXPECT_EQ(lines[14][10], "0") << "the pipe has no duration";
    // The reglages folder is created and holds only the cache, with no temporary file left behind.
    EXPECT_EQ(test_support::names_in(cache.parent_path()), std::set<std::string>{"cache-dossier.tsv"});

    // Another folder scanned with the same cache leaves only its own files there.
    auto other = scan::scan(root / "D", cache, *progress);
    ASSERT_TRUE(other);
    // The cache is rewritten with D's three files only.
    EXPECT_EQ(cache_lines(cache).size(), 3u);
}

TEST_F(ScanFolder, UnchangedFilesComeFromTheCacheAndTouchedOnesAreReadAgain) {
    const fs::path cache = music.path() / "cache-dossier.tsv";
    ASSERT_TRUE(scan_root(cache));
    // Edits the cached title of D/d.wav, keeping its time: only a cache hit can give it back.
    std::string text = config::read_file(cache).value();
    // The search finds d.wav's line by its title and artist fields; the replacement keeps the TAB
    // before the title.
    const auto at = text.find("\tDé\tAbba\t");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("\tDé").size(), "\tDe la mémoire");
    ASSERT_TRUE(config::replace_file(cache, text));

    auto warm = scan_root(cache);
    ASSERT_TRUE(warm);
    EXPECT_EQ(warm->tracks[3].title, "De la mémoire");
    EXPECT_EQ(warm->tracks[3].artist, "Abba");
    // The key is rebuilt from the cached title and artist; the empty album and album artist leave
    // two trailing spaces.
    EXPECT_EQ(warm->tracks[3].search_key, "de la mémoire abba  ");

    const fs::path file = root / "D/d.wav";
    // The file's time is now five seconds past the cached mtime, so its line no longer matches and
    // the file is read again.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    auto touched = scan_root(cache);
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->tracks[3].title, "Dé");
}

TEST_F(ScanFolder, ADamagedCacheIsReadWhereItCanBeAndRewrittenWhole) {
    const fs::path cache = music.path() / "cache-dossier.tsv";
    auto fresh = scan_root();
    ASSERT_TRUE(fresh);
    // This is a twelve-field line for root.wav with its true mtime, a title no file has and a
    // duration of 500.
    const std::string good = (root / "root.wav").string() + "\t" + std::to_string(scan::mtime(root / "root.wav")) +
                             "\tDepuis le cache\t\t\t\t\t\t\t\t500\t\n";
    const std::string huge(10 * 1024 * 1024, 'z');
    struct Case {
        const char* name;
        std::string text;
        bool good_line_used;
    };
    // The good line is buried among damage: wrong field counts, a non-number mtime for d.wav, a 10
    // MB line, and lines that are not UTF-8 before and after it. A later root.wav line whose title
    // is not UTF-8 is dropped rather than replacing the good one.
    const Case cases[] = {
        {"wrong field counts and bad numbers",
         "a\tb\n" + (root / "D/d.wav").string() + "\tabc\tX\t\t\t\t\t\t\t\t\t\n" + good +
             "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\n",
         true},
        {"a 10 MB line", huge + "\n" + good, true},
        // A line that is not UTF-8 costs only itself, even when it names the same file later.
        {"a line not UTF-8", "caf\xe9\n" + good + "caf\xe9\n", true},
        {"a later line for the same file not UTF-8",
         good + (root / "root.wav").string() + "\t" + std::to_string(scan::mtime(root / "root.wav")) +
             "\tCaf\xe9\t\t\t\t\t\t\t\t500\t\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::write_bytes(cache, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        auto lib = scan_root(cache);
        ASSERT_TRUE(lib) << lib.error();
        ASSERT_EQ(lib->tracks.size(), fresh->tracks.size());
        for (std::size_t i = 0; i < lib->tracks.size(); ++i) {
            const bool from_cache = c.good_line_used && lib->tracks[i].path == root / "root.wav";
            EXPECT_EQ(lib->tracks[i].title, from_cache ? "Depuis le cache" : fresh->tracks[i].title);
        }
        const auto lines = cache_lines(cache);
        EXPECT_EQ(lines.size(), fresh->tracks.size()) << "rewritten whole: one line per file of this scan";
        EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const auto& l) { return l.size() == 12; }));
        // The file stays under 100000 bytes, so nothing of the damage, the 10 MB line above all,
        // is carried into the rewritten file.
        EXPECT_LT(fs::file_size(cache), 100'000u);
    }
}

// A file name of any bytes (not UTF-8, or holding a TAB, a line break or a backslash) is
// remembered under exactly its own name: the next scan takes every file from the cache. Names
// that are UTF-8 stay readable in the file.
TEST_F(ScanFolder, NamesOfAnyBytesAreTakenFromTheCacheNextTime) {
    const fs::path odd = music.path() / "Bizarre\xe9";
    // Folder, subfolder and file names hold bytes that are not UTF-8, TAB, LF, CR, backslashes and
    // spellings that look like escapes.
    fs::create_directories(odd / "sous\x81");
    const std::vector<std::string> names = {
        "caf\xe9.wav",   "tab\there.wav",  "ligne\nnouvelle.wav", "retour\r.wav",      "AC\\DC.wav",
        "lit\\xe9.wav", "deux\\\\.wav", "t\\t.wav",            "\xff\xfe\x80.wav", "\xc3.wav",
        "Été.wav",       "sous\x81/fin\xc3\xa9\xe9.wav"};
    for (const std::string& name : names) fs::copy_file(*dir / "tone.wav", odd / name);
    const fs::path cache = music.path() / "cache-dossier.tsv";
    scan::Progress progress;
    const auto first = scan::scan(odd, cache, progress);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->tracks.size(), names.size());

    const std::string text = config::read_file(cache).value();
    EXPECT_TRUE(platform::is_utf8(text));
    // Été appears as its own UTF-8 bytes, not escaped.
    EXPECT_NE(text.find("/\xc3\x89t\xc3\xa9.wav\t"), std::string::npos) << "a UTF-8 name as it stands";
    const auto lines = cache_lines(cache);
    ASSERT_EQ(lines.size(), names.size()) << "a line per file, whatever its name";
    // Each line keeps twelve fields even when a name holds a TAB or LF.
    for (const auto& line : lines) EXPECT_EQ(line.size(), 12u) << line[0];

    scan_test::mark_cached_titles(cache);
    const auto second = scan::scan(odd, cache, progress);
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(second->tracks.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(second->tracks[i].path, first->tracks[i].path);
        // The order matches the first scan and every title carries the mark, so every name found
        // its cache line.
        EXPECT_TRUE(scan_test::from_cache(second->tracks[i].title)) << "read again: " << first->tracks[i].path->native();
    }
}

// A damaged line of the cache costs only its own file: every other file still comes from the
// cache, the damaged one is read again.
TEST_F(ScanFolder, ADamagedCacheLineCostsOnlyItsOwnFile) {
    const fs::path cache = music.path() / "cache-dossier.tsv";
    ASSERT_TRUE(scan_root(cache));
    scan_test::mark_cached_titles(cache);
    const std::string marked = config::read_file(cache).value();
    const std::string d = (root / "D/d.wav").string() + "\t";
    const std::size_t start = marked.find(d);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = marked.find('\n', start);
    const std::string line = marked.substr(start, end - start);
    const std::size_t time = d.size();
    // time is the offset of the mtime field within the line, and title the offset where the title
    // field begins.
    const std::size_t title = line.find('\t', time) + 1;
    struct Case {
        const char* name;
        std::string damaged;
    };
    // Each case damages d.wav's line in one way. It gains or loses a field, its mtime becomes abc
    // (the text from the TAB before the title is kept), the byte 0xE9 is put at the start of the
    // title, or only the path and mtime are left.
    const Case cases[] = {
        {"thirteen fields", line + "\tde trop"},
        {"eleven fields", line.substr(0, line.rfind('\t'))},
        {"time not a number", line.substr(0, time) + "abc" + line.substr(title - 1)},
        {"not UTF-8", line.substr(0, title) + "\xe9" + line.substr(title)},
        {"cut short", line.substr(0, title)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = marked;
        // Only the line's text is replaced; its LF stays.
        text.replace(start, line.size(), c.damaged);
        fixtures::write_bytes(cache, std::vector<std::uint8_t>(text.begin(), text.end()));
        const auto lib = scan_root(cache);
        ASSERT_TRUE(lib) << lib.error();
        ASSERT_EQ(lib->tracks.size(), 15u);
        for (const library::Track& t : lib->tracks) {
            if (t.path == root / "D/d.wav") {
                // An unmarked Dé shows d.wav was read from its file.
                EXPECT_EQ(t.title, "Dé") << "read again from the file";
            } else {
                EXPECT_TRUE(scan_test::from_cache(t.title)) << "read again: " << t.path->native();
            }
        }
    }
}

// The new cache replaces the old file instead of being written into it: a second name of the old
// file keeps the old bytes, so a crash while writing can never leave half a cache.
TEST_F(ScanFolder, TheCacheIsReplacedNotOverwritten) {
    const fs::path cache = music.path() / "cache-dossier.tsv";
    const std::string old = "ancien\n";
    fixtures::write_bytes(cache, std::vector<std::uint8_t>(old.begin(), old.end()));
    // The hard link shares the old file's inode. Writing the cache in place would change
    // ancien.tsv as well, while putting a new file in its place leaves ancien.tsv with the old
    // bytes.
    fs::create_hard_link(cache, music.path() / "ancien.tsv");
    ASSERT_TRUE(scan_root(cache));
    EXPECT_EQ(config::read_file(music.path() / "ancien.tsv").value(), old);
    // The cache name now holds a full cache of 15 lines.
    EXPECT_EQ(cache_lines(cache).size(), 15u);
}

}  // namespace
