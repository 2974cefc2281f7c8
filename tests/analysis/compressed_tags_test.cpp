// Tracks whose ID3 tags hold frames their writer compressed, and crafted ones whose cover of a
// hundred kilobytes inflates to a hundred megabytes: a folder of them is scanned and shown in the
// browser in the memory and time of its good tracks, each loads on a deck, and a compressed cover
// is shown when the picture workers can decode it. The ID3 tags that FFmpeg reads elsewhere than
// at the start of a file (a WAV's or an AIFF's chunk, between the frames of raw AAC) are held to
// the same. Memory is the whole program's: this process and the picture workers it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "analysis/fixtures.h"
#include "covers/covers.h"
#include "platform/image/picture_workers.h"
#include "scan/scan.h"
#include "support/bounded_work.h"
#include "support/hostile_files.h"
#include "support/program_memory.h"

namespace {

using testing_support::megabytes;
using testing_support::picture_workers_idle;
using testing_support::status_mb;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hostile::Bytes;

// The whole program's memory at most: this test program, a 30-s track's samples, and a worker that
// holds an inflated picture.
constexpr double MEMORY_MB = 450.0;
// This process's own at most while it loads a 30-s track: the test program and the track's samples
// (50 to 80 MB), and none of what a tag inflates to.
constexpr double OWN_MEMORY_MB = 120.0;
// What the crafted covers inflate to: a hundred megabytes of a letter; a picture followed by 64 MB.
constexpr std::size_t INFLATED = std::size_t{100} << 20;
constexpr std::size_t PADDING = std::size_t{64} << 20;


// The whole program's peak memory from `start` on, in MB: this process's since then, and the peaks
// of the workers started or living since.
class ProgramPeak {
public:
    ProgramPeak() {
        auto& workers = platform::PictureWorkers::shared();
        EXPECT_TRUE(picture_workers_idle());
        workers.end_idle();
        before_ = workers.usage();
        std::ofstream("/proc/self/clear_refs") << "5";  // this process's peak starts again from now
    }
    double mb() const { return own_mb() + workers_mb(); }
    // This process's part.
    double own_mb() const { return status_mb("VmHWM:"); }
    // The workers' part.
    double workers_mb() const {
        EXPECT_TRUE(picture_workers_idle());
        const auto after = platform::PictureWorkers::shared().usage();
        return megabytes(after.peak_total - before_.peak_total);
    }
    // The workers' processor time since `start`, seconds.
    double workers_cpu() const {
        const auto after = platform::PictureWorkers::shared().usage();
        return std::chrono::duration<double>(after.cpu - before_.cpu).count();
    }

private:
    platform::WorkerUsage before_;
};

Bytes green_png() { return fixtures::png(60, 40, 20, 200, 20); }

// A cover of the APIC frame's header and a hundred megabytes of one letter: no picture at all.
hostile::Id3Frame letter_bomb() { return hostile::compressed_picture_frame({}, INFLATED, 'A'); }
// A real picture followed by 64 MB of zeros, which a decoder leaves unread.
hostile::Id3Frame padded_png() { return hostile::compressed_picture_frame(green_png(), PADDING, 0); }

// The scan's processor time and the wall time it took.
struct Timed {
    library::Library library;
    double cpu = 0;
    double seconds = 0;
};

Timed scan_folder(const fs::path& folder) {
    scan::Progress progress;
    const std::clock_t cpu_start = std::clock();
    const auto start = Clock::now();
    auto [scanned, unused] = testing_support::within(300s, [&] { return scan::scan(folder, std::nullopt, progress); });
    Timed out;
    out.cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(scanned) << scanned.error();
    if (scanned) out.library = std::move(*scanned);
    return out;
}

// Sixteen 30-s tracks whose compressed cover inflates to 64 or 100 MB beside four good ones (one of
// which has its title and a small cover compressed, as some taggers write them): the scan takes
// about the processor time of the good ones alone and reads every crafted track's title; then the
// browser reads every row's cover, as it does for the rows in view; the whole program stays within
// MEMORY_MB.
TEST(CompressedTags, AFolderOfInflatingCoversIsScannedAndShownWithinTheMemoryAndTimeOfItsGoodTracks) {
    fixtures::TempDir good_only, folder;
    const auto good = [](int i) {
        std::vector<hostile::Id3Frame> frames = {hostile::text_frame("TPE1", "Artiste"),
                                                 hostile::picture_frame(fixtures::png(30, 30, 200, 0, 0))};
        const auto title = hostile::text_frame("TIT2", "Bon " + std::to_string(i));
        frames.push_back(i == 0 ? hostile::compressed_frame(title) : title);
        if (i == 0) frames[1] = hostile::compressed_frame(frames[1]);
        return hostile::mp3_behind(hostile::id3_tag(frames, 4), 30.0);
    };
    for (int i = 0; i < 4; ++i) {
        fixtures::write_bytes(good_only / ("bon" + std::to_string(i) + ".mp3"), good(i));
        fixtures::write_bytes(folder / ("bon" + std::to_string(i) + ".mp3"), good(i));
    }
    const hostile::Id3Frame bombs[] = {letter_bomb(), padded_png()};
    for (int i = 0; i < 16; ++i) {
        const auto tag = hostile::id3_tag({hostile::text_frame("TIT2", "Piège " + std::to_string(i)), bombs[i % 2]}, 4);
        fixtures::write_bytes(folder / ("piege" + std::to_string(i) + ".mp3"), hostile::mp3_behind(tag, 30.0));
    }
    const Timed alone = scan_folder(good_only.path());

    const ProgramPeak peak;
    const Timed all = scan_folder(folder.path());
    ASSERT_EQ(all.library.tracks.size(), 20u);
    for (const library::Track& track : all.library.tracks) {
        const std::string name = track.path->stem().string();
        SCOPED_TRACE(name);
        EXPECT_NEAR(static_cast<double>(track.duration_ms), 30000.0, 100.0);
        if (name.starts_with("piege")) {
            EXPECT_EQ(track.title, "Piège " + name.substr(5)) << "the crafted track's own title";
        } else {
            EXPECT_EQ(track.title, "Bon " + name.substr(3));
            EXPECT_EQ(track.artist, "Artiste");
        }
    }
    // The browser's loader reads the rows' covers one after another (here each waited for as long
    // as it takes: the covers' own bounds decide, not a busy machine).
    int shown = 0;
    const auto browser_start = Clock::now();
    for (const library::Track& track : all.library.tracks) {
        const auto [cover, unused] = testing_support::within(
            300s, [&] { return analysis::find_cover(*track.path, covers::THUMBNAIL_SIZE, fixtures::COVER_PATIENCE); });
        const std::string name = track.path->stem().string();
        SCOPED_TRACE(name);
        EXPECT_TRUE(cover.settled);
        if (cover.image) ++shown;
        if (name.starts_with("bon")) {
            EXPECT_TRUE(cover.image) << "a good track's cover";
        }
    }
    const double browser_s = std::chrono::duration<double>(Clock::now() - browser_start).count();
    const double program_mb = peak.mb();
    std::printf("scan of the 4 good tracks: %.2f s of processor, %.2f s; of the folder of 20: %.2f s of processor, "
                "%.2f s; the browser's 20 covers (%d shown) %.2f s; peak memory of the whole program %.0f MB\n",
                alone.cpu, alone.seconds, all.cpu, all.seconds, shown, browser_s, program_mb);
    // Each crafted track costs about what a good one does: five times the good ones' time, and a
    // second for a busy machine.
    EXPECT_LT(all.cpu, 5.0 * alone.cpu + 1.0) << "the crafted tracks held the scan";
    EXPECT_LT(program_mb, MEMORY_MB);
}

// One crafted or compressed tag, in a container that FFmpeg reads ID3 tags from.
struct Case {
    const char* name;
    Bytes (*make)();
    std::optional<bool> cover;  // whether the deck shows a cover; absent: either way
};

Bytes mp3_of(const std::vector<hostile::Id3Frame>& frames, int version, bool unsynchronised = false) {
    return hostile::mp3_behind(hostile::id3_tag(frames, version, unsynchronised), 30.0);
}

// `tag` (ID3v2.4) with an extended header of one flag byte, all clear.
Bytes with_extended_header(Bytes tag) {
    const std::uint8_t extended[] = {0, 0, 0, 6, 1, 0};
    tag.insert(tag.begin() + 10, std::begin(extended), std::end(extended));
    tag[5] |= 0x40;
    std::uint32_t size = (tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9];
    size += sizeof extended;
    for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<std::uint8_t>((size >> (21 - 7 * i)) & 0x7f);
    return tag;
}

// An ID3v2.4 tag whose frame sizes are plain numbers, as some writers make them.
Bytes with_plain_sizes(const std::vector<hostile::Id3Frame>& frames) {
    Bytes tag = hostile::id3_tag(frames, 3);
    tag[3] = 4;
    return tag;
}

// Raw AAC (ADTS) of 30 s, made once; empty when ffmpeg could not make it.
const Bytes& adts() {
    static const Bytes made = [] {
        static fixtures::TempDir dir;
        fixtures::write_wav16(dir / "s.wav", 44100, 2, fixtures::stereo_tones(44100, 30.0));
        if (!fixtures::run("ffmpeg -y -i " + fixtures::q(dir / "s.wav") + " -c:a aac -b:a 64k -f adts " +
                           fixtures::q(dir / "s.aac")))
            return Bytes{};
        return fixtures::read_bytes(dir / "s.aac");
    }();
    return made;
}

const Case CASES[] = {
    {"letters_mp3", [] { return mp3_of({hostile::text_frame("TIT2", "Lettres"), letter_bomb()}, 4); }, false},
    {"padded_png_mp3", [] { return mp3_of({padded_png()}, 4); }, true},
    {"unsynchronised_mp3", [] { return mp3_of({padded_png()}, 4, true); }, true},
    // FFmpeg reads an ID3v2.3 frame's flags as ID3v2.4 writes them.
    {"v23_mp3", [] { return mp3_of({padded_png()}, 3); }, true},
    {"small_compressed_mp3",
     [] { return mp3_of({hostile::compressed_frame(hostile::picture_frame(green_png()))}, 4); }, true},
    {"two_mp3", [] { return mp3_of({letter_bomb(), padded_png()}, 4); }, true},
    {"extended_header_mp3",
     [] { return hostile::mp3_behind(with_extended_header(hostile::id3_tag({letter_bomb(), padded_png()}, 4)), 30.0); },
     true},
    {"plain_sizes_mp3",
     [] { return hostile::mp3_behind(with_plain_sizes({hostile::text_frame("TIT2", "Taille"), padded_png()}), 30.0); },
     true},
    // A harmless tag, then one that inflates: FFmpeg reads the tags that follow one another.
    {"two_tags_mp3",
     [] {
         Bytes tags = hostile::id3_tag({hostile::text_frame("TIT2", "Premier")}, 4);
         const Bytes second = hostile::id3_tag({letter_bomb(), padded_png()}, 3);
         tags.insert(tags.end(), second.begin(), second.end());
         return hostile::mp3_behind(tags, 30.0);
     },
     true},
    {"letters_wav", [] { return hostile::wav_with_id3(hostile::id3_tag({letter_bomb()}, 4)); }, false},
    {"padded_png_wav", [] { return hostile::wav_with_id3(hostile::id3_tag({padded_png()}, 4)); }, true},
    {"letters_aiff", [] { return hostile::aiff_with_id3(hostile::id3_tag({letter_bomb()}, 4)); }, std::nullopt},
    {"letters_aac",
     [] {
         if (adts().empty()) return Bytes{};
         return hostile::adts_with_id3(adts(), hostile::id3_tag({hostile::compressed_frame(hostile::text_frame("TIT2", "x")),
                                                                 letter_bomb(), letter_bomb()}, 4));
     },
     std::nullopt},
};

// An MP4 (`mp4`, its movie atom last) whose movie atom is compressed, as QuickTime once wrote
// them: a "cmov" atom of zlib data declared to inflate to the movie atom and `padding` more bytes
// (a "free" atom of zeros after it).
Bytes with_compressed_movie(const Bytes& mp4, std::size_t padding) {
    const auto be32 = [](const std::uint8_t* p) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    const auto put32 = [](Bytes& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::size_t at = 0;
    while (at + 8 <= mp4.size() && std::string(mp4.begin() + at + 4, mp4.begin() + at + 8) != "moov")
        at += be32(mp4.data() + at);
    if (at + 8 > mp4.size()) return {};
    Bytes movie(mp4.begin() + static_cast<std::ptrdiff_t>(at), mp4.end());
    const std::size_t inflated = movie.size() + padding;
    if (padding > 0) {
        put32(movie, static_cast<std::uint32_t>(padding));
        movie.insert(movie.end(), {'f', 'r', 'e', 'e'});
    }
    uLongf packed_size = compressBound(static_cast<uLong>(movie.size()));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, movie.data(), static_cast<uLong>(movie.size()), 9);
    packed.resize(packed_size);
    if (padding > 8) packed = hostile::deflated(movie, padding - 8);
    Bytes out(mp4.begin(), mp4.begin() + static_cast<std::ptrdiff_t>(at));
    put32(out, static_cast<std::uint32_t>(8 + 8 + 12 + 12 + packed.size()));
    out.insert(out.end(), {'m', 'o', 'o', 'v'});
    put32(out, static_cast<std::uint32_t>(8 + 12 + 12 + packed.size()));
    out.insert(out.end(), {'c', 'm', 'o', 'v'});
    put32(out, 12);
    out.insert(out.end(), {'d', 'c', 'o', 'm', 'z', 'l', 'i', 'b'});
    put32(out, static_cast<std::uint32_t>(12 + packed.size()));
    out.insert(out.end(), {'c', 'm', 'v', 'd'});
    put32(out, static_cast<std::uint32_t>(inflated));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// An M4A of 30 s, made once; empty when ffmpeg could not make it.
const Bytes& m4a() {
    static const Bytes made = [] {
        static fixtures::TempDir dir;
        fixtures::write_wav16(dir / "s.wav", 44100, 2, fixtures::stereo_tones(44100, 30.0));
        if (!fixtures::run("ffmpeg -y -i " + fixtures::q(dir / "s.wav") + " -c:a aac -b:a 64k " + fixtures::q(dir / "s.m4a")))
            return Bytes{};
        return fixtures::read_bytes(dir / "s.m4a");
    }();
    return made;
}

// A compressed movie atom is inflated within a bound: as it was written, the track loads; one that
// inflates to a hundred megabytes costs this process nothing near that, loaded or refused.
TEST(CompressedTags, ACompressedMovieAtomIsInflatedWithinABound) {
    ASSERT_FALSE(m4a().empty()) << "ffmpeg could not make the track";
    for (const std::size_t padding : {std::size_t{0}, INFLATED}) {
        SCOPED_TRACE(padding);
        fixtures::TempDir dir;
        const Bytes bytes = with_compressed_movie(m4a(), padding);
        ASSERT_FALSE(bytes.empty());
        fixtures::write_bytes(dir / "film.m4a", bytes);
        const ProgramPeak peak;
        const auto [loaded, cpu] = testing_support::within(
            300s, [&] { return analysis::load_with(dir / "film.m4a", analysis::Known{}, fixtures::COVER_PATIENCE); });
        const double own_mb = peak.own_mb();
        std::printf("compressed movie atom inflating to %zu MB more: %s; %.2f s of processor, this process %.0f MB\n",
                    padding >> 20, loaded ? "loaded" : loaded.error().c_str(), cpu, own_mb);
        EXPECT_LT(own_mb, OWN_MEMORY_MB);
        EXPECT_LT(cpu, 6.0);
        if (padding == 0) {
            ASSERT_TRUE(loaded) << loaded.error();
            EXPECT_GE(loaded->audio->frames, 44100u * 29);
        }
    }
}

// A WAV whose sound is a chain of overlapping ID3 tag headers, each of which starts a tag that
// runs through the rest of the file: looking at the tags in the bytes costs no more than a moment
// (walking each would cost the whole file per header), whether the track loads or is refused.
TEST(CompressedTags, SoundMadeOfTagHeadersCostsOnlyAMoment) {
    Bytes sound;
    while (sound.size() < (std::size_t{4} << 20)) {
        // A frame of ten bytes, whose payload is a tag header declaring 32 MB; the next frame follows.
        const std::uint8_t unit[] = {'T', 'X', 'X', 'X', 0, 0, 0, 10, 0, 0, 'I', 'D', '3', 4, 0, 0, 0x0f, 0x7f, 0x7f, 0x7f};
        sound.insert(sound.end(), std::begin(unit), std::end(unit));
    }
    Bytes wav = hostile::wav(44100, 0);
    wav.insert(wav.end(), sound.begin(), sound.end());
    const auto data = static_cast<std::uint32_t>(sound.size());
    for (int i = 0; i < 4; ++i) {
        wav[40 + i] = static_cast<std::uint8_t>(data >> (8 * i));
        wav[4 + i] = static_cast<std::uint8_t>((data + 36) >> (8 * i));
    }
    fixtures::TempDir dir;
    fixtures::write_bytes(dir / "en-tetes.wav", wav);
    const auto [loaded, cpu] = testing_support::within(300s, [&] { return analysis::load_with(dir / "en-tetes.wav", analysis::Known{}); });
    std::printf("sound of tag headers: %s; %.2f s of processor\n", loaded ? "loaded" : loaded.error().c_str(), cpu);
    // A quiet machine loads such a WAV in 0.03 s without looking at its tags.
    EXPECT_LT(cpu, 0.5);
}

class CompressedTagsOnADeck : public testing::TestWithParam<int> {
public:
    static std::string name_of(const testing::TestParamInfo<int>& info) { return CASES[info.param].name; }
};

// The track loads with its sound, without inflating a picture in this process, within the whole
// program's memory bound and in moments of processor time; its cover is shown when it decodes.
TEST_P(CompressedTagsOnADeck, TheTrackLoadsWithItsCoverWhenItDecodes) {
    const Case& c = CASES[GetParam()];
    const Bytes bytes = c.make();
    ASSERT_FALSE(bytes.empty()) << "could not make the track";
    fixtures::TempDir dir;
    std::string name = c.name;
    const fs::path path = dir / (name.substr(0, name.rfind('_')) + "." + name.substr(name.rfind('_') + 1));
    fixtures::write_bytes(path, bytes);

    const ProgramPeak peak;
    const auto [loaded, cpu] = testing_support::within(
        300s, [&] { return analysis::load_with(path, analysis::Known{}, fixtures::COVER_PATIENCE); });
    const double own_mb = peak.own_mb();
    const double workers_mb = peak.workers_mb();
    std::printf("%s: %s, cover %s; %.2f s of processor (%.2f s in the workers), peak memory of the whole program "
                "%.0f MB (this process %.0f, its workers %.0f)\n",
                c.name, loaded ? "loaded" : loaded.error().c_str(), loaded && loaded->cover ? "shown" : "none", cpu,
                peak.workers_cpu(), own_mb + workers_mb, own_mb, workers_mb);
    EXPECT_LT(own_mb + workers_mb, MEMORY_MB);
    EXPECT_LT(own_mb, OWN_MEMORY_MB) << "a picture was inflated here";
    EXPECT_LT(cpu, 6.0);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_GE(loaded->audio->frames, 44100u * 99 / 100) << "the sound";
    if (c.cover) {
        ASSERT_EQ(loaded->cover.has_value(), *c.cover);
    }
    if (loaded->cover) {
        EXPECT_EQ(loaded->cover->width, 512u);
        EXPECT_EQ(loaded->cover->rgba[(200 * 512 + 256) * 4 + 1], 200) << "green";
    }
}

INSTANTIATE_TEST_SUITE_P(Crafted, CompressedTagsOnADeck, testing::Range(0, static_cast<int>(std::size(CASES))),
                         CompressedTagsOnADeck::name_of);

}  // namespace
