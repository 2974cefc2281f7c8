// Folder scans over files that a damaged or crafted collection can hold: one such file costs a
// bounded moment, the good files beside it are read as usual, and tags that are not UTF-8 never
// cost the scan cache.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "analysis/fixtures.h"
#include "config/file_io.h"
#include "platform/text/utf8.h"
#include "scan/cache_marks.h"
#include "scan/scan.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ScanCraftedFiles : public ::testing::Test {
protected:
    void put(const std::string& name, const hostile::Bytes& bytes) { fixtures::write_bytes(folder.path() / name, bytes); }

    // Return: the library, and the wall time the scan took (the test fails at once when it hangs).
    // `cpu`, when given: the processor time the process spent meanwhile, which a busy machine does
    // not stretch.
    std::pair<library::Library, double> scan(const std::optional<fs::path>& cache = std::nullopt,
                                             double* cpu = nullptr) {
        scan::Progress progress;
        const std::clock_t cpu_start = std::clock();
        const auto start = Clock::now();
        auto running = std::async(std::launch::async, [&] { return scan::scan(folder.path(), cache, progress); });
        if (running.wait_for(std::chrono::seconds(300)) != std::future_status::ready) {
            ADD_FAILURE() << "the scan hangs";
            std::abort();
        }
        auto lib = running.get();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (cpu) *cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        EXPECT_TRUE(lib) << lib.error();
        return {lib ? std::move(*lib) : library::Library{}, seconds};
    }

    static std::map<std::string, library::Track> by_name(const library::Library& lib) {
        std::map<std::string, library::Track> out;
        for (const library::Track& t : lib.tracks) out[t.path->filename().string()] = t;
        return out;
    }

    fixtures::TempDir folder;
};

TEST_F(ScanCraftedFiles, AFolderOfCraftedFilesIsScannedWithinSecondsAndTheGoodFilesKeepTheirTags) {
    using hostile::text_frame;
    put("bon.mp3", hostile::mp3({text_frame("TIT2", "Bon titre"), text_frame("TPE1", "Artiste")}));
    put("bon.wav", hostile::wav(44100, 44100));
    // 50,000 ID3 frames of distinct names.
    put("cadres.mp3", hostile::mp3(hostile::many_frames(50'000)));
    // A LIST chunk declaring 2 GB after the sound.
    put("liste.wav", hostile::wav_with_huge_list(0x7fff'fff0u));
    // A 16000 x 16000 cover in a few kilobytes.
    put("pochette.mp3", hostile::mp3({text_frame("TIT2", "Grande pochette"),
                                      hostile::picture_frame(hostile::bilevel_png(16000, 16000))}));
    // 2 GHz.
    put("frequence.wav", hostile::wav(2'000'000'000u, 44100));

    double cpu = 0;
    const auto [lib, seconds] = scan(std::nullopt, &cpu);
    // About 2.5 s of processor time and as much wall time on a quiet machine.
    // Wide bounds, for a machine running other tests beside this one; without the limits the scan
    // takes minutes.
    EXPECT_LT(cpu, 15.0) << "one crafted file held the whole scan";
    EXPECT_LT(seconds, 90.0) << "one crafted file held the whole scan";
    const auto tracks = by_name(lib);
    ASSERT_EQ(tracks.size(), 6u);
    EXPECT_EQ(tracks.at("bon.mp3").title, "Bon titre");
    EXPECT_EQ(tracks.at("bon.mp3").artist, "Artiste");
    EXPECT_NEAR(static_cast<double>(tracks.at("bon.mp3").duration_ms), 1000.0, 60.0);
    EXPECT_EQ(tracks.at("bon.wav").duration_ms, 1000u);
    EXPECT_EQ(tracks.at("pochette.mp3").title, "Grande pochette");
    EXPECT_EQ(tracks.at("liste.wav").duration_ms, 1000u) << "the sound before the LIST chunk is still there";
    // Listed by its name, as a file without tags.
    EXPECT_EQ(tracks.at("cadres.mp3").title, "cadres");
    EXPECT_EQ(tracks.at("frequence.wav").title, "frequence");
}

// A file given up for taking too long is not remembered as untagged: the next scan tries it again
// (a disk that was slow for a moment must not leave a file untagged for good).
TEST_F(ScanCraftedFiles, AFileGivenUpIsLeftOutOfTheCacheAndTheOthersStay) {
    put("bon.mp3", hostile::mp3({hostile::text_frame("TIT2", "Bon titre")}));
    put("cadres.mp3", hostile::mp3(hostile::many_frames(50'000)));
    const fs::path cache = folder.path() / "cache" / "cache-dossier.tsv";
    scan(cache);
    const std::string text = config::read_file(cache).value();
    EXPECT_NE(text.find("bon.mp3\t"), std::string::npos);
    EXPECT_EQ(text.find("cadres.mp3\t"), std::string::npos);
}

// Covers as large as shops sell (6000 x 6000), four of them, on a track whose header states no
// duration, so that its audio is probed: the pictures cost the probe nothing, the track gets its
// tags and duration and is remembered.
TEST_F(ScanCraftedFiles, BigCoversNeverCostATrackItsTags) {
    const hostile::Id3Frame cover = hostile::picture_frame(hostile::paeth_png(6000, 6000));
    put("pochettes.mp3", hostile::mp3({hostile::text_frame("TIT2", "Quatre pochettes"), cover, cover, cover, cover}));
    const fs::path cache = folder.path() / "cache" / "cache-dossier.tsv";
    const auto [lib, unused] = scan(cache);
    const library::Track track = by_name(lib).at("pochettes.mp3");
    EXPECT_EQ(track.title, "Quatre pochettes");
    EXPECT_NEAR(static_cast<double>(track.duration_ms), 1000.0, 60.0);
    const auto text = config::read_file(cache);
    ASSERT_TRUE(text) << "nothing was remembered";
    EXPECT_NE(text->find("pochettes.mp3\t"), std::string::npos);
}

// Tag bytes that are not UTF-8 (Vorbis comments, ID3 frames marked UTF-8) are read as
// Windows-1252: the cache stays UTF-8 and the next scan takes every unchanged file from it.
TEST_F(ScanCraftedFiles, TagsThatAreNotUtf8KeepTheCacheUsable) {
    put("latin.mp3", hostile::mp3({hostile::text_frame("TIT2", "Caf\xe9"), hostile::text_frame("TPE1", "Ren\xe9")}));
    put("bon.mp3", hostile::mp3({hostile::text_frame("TIT2", "Bon titre")}));
    const fs::path cache = folder.path() / "cache" / "cache-dossier.tsv";
    const auto [first, unused] = scan(cache);
    EXPECT_EQ(by_name(first).at("latin.mp3").title, "Café");
    EXPECT_EQ(by_name(first).at("latin.mp3").artist, "René");
    std::string text = config::read_file(cache).value();
    ASSERT_TRUE(platform::is_utf8(text));

    // Only a cache hit can give back the edited title.
    const auto at = text.find("\tBon titre\t");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("\tBon titre").size(), "\tDu cache");
    ASSERT_TRUE(config::replace_file(cache, text));
    const auto [second, unused2] = scan(cache);
    EXPECT_EQ(by_name(second).at("bon.mp3").title, "Du cache");
    EXPECT_EQ(by_name(second).at("latin.mp3").title, "Café");
}

// A stated tempo (TBPM) outside 1 to 999 beats per minute, or that does not read as a number, is
// left out alike when the tags are read and when they come back from the cache: a rescan shows
// what the first scan showed.
TEST_F(ScanCraftedFiles, AStatedTempoReadsTheSameFromTheFileAndFromTheCache) {
    struct Case {
        const char* name;
        const char* tbpm;
        std::optional<std::int64_t> bpm;
    };
    const Case cases[] = {
        {"zero.mp3", "0", std::nullopt},      {"half.mp3", "0.5", std::nullopt}, {"one.mp3", "1", 1},
        {"usual.mp3", "128", 128},            {"most.mp3", "999", 999},          {"past.mp3", "1000", std::nullopt},
        {"word.mp3", "abc", std::nullopt},    {"minus.mp3", "-120", std::nullopt},
        {"whole.mp3", "127.60", 127},
    };
    for (const Case& c : cases) put(c.name, hostile::mp3({hostile::text_frame("TBPM", c.tbpm)}));
    const fs::path cache = folder.path() / "cache" / "cache-dossier.tsv";
    const auto [first, unused] = scan(cache);
    scan_test::mark_cached_titles(cache);
    const auto [second, unused2] = scan(cache);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(by_name(first).at(c.name).bpm, c.bpm) << "read from the file";
        EXPECT_TRUE(scan_test::from_cache(by_name(second).at(c.name).title));
        EXPECT_EQ(by_name(second).at(c.name).bpm, c.bpm) << "taken from the cache";
    }
}

// Control characters in tag text (a tagger's stray byte, a line break in a title) show as spaces,
// whether the text was read from the file or taken from the cache: a rescan shows what the first
// scan showed.
TEST_F(ScanCraftedFiles, ControlCharactersInTagsReadAsSpacesFromTheFileAndFromTheCache) {
    struct Case {
        const char* name;
        std::string frame;  // the ID3 frame holding the text
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"tab.mp3", "TIT2", "Face\tA", "Face A"},
        {"lines.mp3", "TIT2", "Un\r\nDeux\nTrois", "Un  Deux Trois"},
        {"bell.mp3", "TIT2", "Cloche\x07", "Cloche "},
        {"edges.mp3", "TIT2", "\x01" "Bord\x1f", " Bord "},
        {"escape.mp3", "TIT2", "\x1b[31mRouge", " [31mRouge"},
        {"artist.mp3", "TPE1", "Art\x02iste", "Art iste"},
        {"album.mp3", "TALB", "Al\x0b\x0c" "bum", "Al  bum"},
    };
    for (const Case& c : cases) put(c.name, hostile::mp3({hostile::text_frame(c.frame, c.bytes)}));
    const fs::path cache = folder.path() / "cache" / "cache-dossier.tsv";
    const auto [first, unused] = scan(cache);
    scan_test::mark_cached_titles(cache);
    const auto [second, unused2] = scan(cache);
    const auto field = [](const library::Track& t, const std::string& frame) {
        return frame == "TPE1" ? t.artist : frame == "TALB" ? t.album : t.title;
    };
    const auto read_tracks = by_name(first);
    const auto cached_tracks = by_name(second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const library::Track& read = read_tracks.at(c.name);
        const library::Track& cached = cached_tracks.at(c.name);
        ASSERT_TRUE(scan_test::from_cache(cached.title));
        EXPECT_EQ(field(read, c.frame), c.shown) << "read from the file";
        const std::string from_cache = field(cached, c.frame);
        EXPECT_EQ(c.frame == "TIT2" ? from_cache.substr(scan_test::CACHED.size()) : from_cache, c.shown)
            << "taken from the cache";
    }
}

}  // namespace
