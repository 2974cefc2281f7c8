// Embedded pictures: candidate order, fallback past undecodable pictures, fit-to-box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "analysis/fixtures.h"
#include "platform/image/image.h"
#include "platform/image/picture_workers.h"
#include "platform/media/media_reader.h"
#include "support/hostile_files.h"

namespace {

using fixtures::q;
using fixtures::run;

std::span<const std::uint8_t> view(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }

// Colour of the centre pixel.
std::array<int, 4> centre(const platform::Image& img) {
    const std::size_t at = (static_cast<std::size_t>(img.height / 2) * img.width + img.width / 2) * 4;
    return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
}

// An ID3v2.3 tag with one APIC frame per picture, in order.
std::vector<std::uint8_t> id3_with_pictures(const std::vector<std::vector<std::uint8_t>>& pictures) {
    std::vector<std::uint8_t> frames;
    for (const auto& pic : pictures) {
        // Text encoding 0, MIME type, picture type 3 (front cover), empty description.
        static constexpr char head[] = "\0image/png\0\3";
        std::vector<std::uint8_t> body(head, head + sizeof head);
        body.insert(body.end(), pic.begin(), pic.end());
        const auto n = static_cast<std::uint32_t>(body.size());
        frames.insert(frames.end(), {'A', 'P', 'I', 'C', static_cast<std::uint8_t>(n >> 24),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n), 0, 0});
        frames.insert(frames.end(), body.begin(), body.end());
    }
    const auto n = static_cast<std::uint32_t>(frames.size());
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 3, 0, 0,
                                     static_cast<std::uint8_t>((n >> 21) & 0x7F), static_cast<std::uint8_t>((n >> 14) & 0x7F),
                                     static_cast<std::uint8_t>((n >> 7) & 0x7F), static_cast<std::uint8_t>(n & 0x7F)};
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

TEST(FitSize, LargerSideEndsAtTheBox) {
    struct Case { std::uint32_t w, h, box, out_w, out_h; };
    const Case cases[] = {
        {300, 200, 512, 512, 341}, {1000, 1000, 512, 512, 512}, {200, 300, 96, 64, 96},
        {5000, 1, 512, 512, 1},    {1, 1, 96, 96, 96},          {1024, 768, 96, 96, 72},
    };
    for (const auto& c : cases) {
        const auto [w, h] = platform::fit_size(c.w, c.h, c.box);
        EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h << " in " << c.box;
        EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h << " in " << c.box;
    }
}

TEST(CoverOf, FirstDecodablePictureWinsWholeFileBeforeTracks) {
    const auto garbage = std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const auto red = fixtures::png(300, 200, 255, 0, 0);
    const auto blue = fixtures::png(20, 20, 0, 0, 255);

    platform::MetadataRevision rev;
    rev.media = {view(garbage), view(red), view(blue)};
    auto img = analysis::cover_of(rev, 512);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 512u);
    EXPECT_EQ(img->height, 341u);
    EXPECT_EQ(img->rgba.size(), 512u * 341u * 4u);
    EXPECT_EQ(centre(*img), (std::array<int, 4>{255, 0, 0, 255}));

    // Nothing decodes for the whole file: the tracks' pictures come next.
    rev.media = {view(garbage)};
    rev.tracks = {{0, {view(garbage)}}, {1, {view(blue)}}};
    img = analysis::cover_of(rev, 96);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 96u);
    EXPECT_EQ(centre(*img), (std::array<int, 4>{0, 0, 255, 255}));

    rev.tracks = {{0, {view(garbage)}}};
    EXPECT_FALSE(analysis::cover_of(rev, 96).has_value());
    EXPECT_FALSE(analysis::cover_of(std::nullopt, 96).has_value());
}

TEST(CoverOf, OnlyTheFirstCandidatesAreTried) {
    const auto garbage = std::vector<std::uint8_t>(64, 0x5A);
    const auto blue = fixtures::png(20, 20, 0, 0, 255);
    struct Case {
        std::size_t whole_file, per_track;  // undecodable pictures before the blue one
        bool cover;
    };
    const Case cases[] = {
        {analysis::MAX_COVER_CANDIDATES - 1, 0, true},
        {analysis::MAX_COVER_CANDIDATES, 0, false},
        {analysis::MAX_COVER_CANDIDATES - 2, 1, true},
        {analysis::MAX_COVER_CANDIDATES - 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.whole_file << " + " << c.per_track);
        platform::MetadataRevision rev;
        rev.media.assign(c.whole_file, view(garbage));
        rev.tracks = {{0, std::vector<std::span<const std::uint8_t>>(c.per_track, view(garbage))}};
        (c.per_track ? rev.tracks[0].pictures : rev.media).push_back(view(blue));
        EXPECT_EQ(analysis::cover_of(rev, 96).has_value(), c.cover);
        analysis::CoverJob job(rev, 96);
        EXPECT_EQ(job.take(std::chrono::steady_clock::now() + std::chrono::seconds(60)).has_value(), c.cover);
    }
}

TEST(CoverJob, OwnsItsPicturesAndIsLeftAtItsDeadline) {
    using namespace std::chrono_literals;
    EXPECT_FALSE(analysis::CoverJob(std::nullopt, 96).take(std::chrono::steady_clock::now() + 60s));

    // The reader's buffers may be gone before the job decodes: it works on its own copies.
    auto blue = std::make_unique<std::vector<std::uint8_t>>(fixtures::png(30, 20, 0, 0, 255));
    platform::MetadataRevision rev;
    rev.media = {view(*blue)};
    analysis::CoverJob job(rev, 96);
    std::fill(blue->begin(), blue->end(), std::uint8_t{0});
    blue.reset();
    const auto cover = job.take(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->width, 96u);
    EXPECT_EQ(cover->height, 64u);
    EXPECT_EQ(centre(*cover), (std::array<int, 4>{0, 0, 255, 255}));

    // A picture that takes a while to decode: a waiter whose deadline has come goes without it,
    // at once.
    const auto big = hostile::paeth_png(6000, 6000);
    rev.media = {view(big)};
    analysis::CoverJob slow(rev, 96);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(slow.take(before));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

double seconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }

// Waits (a minute at most) until no picture worker decodes.
bool workers_idle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (platform::PictureWorkers::shared().busy() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A job given up at its deadline ends with it: its worker is killed at once instead of decoding
// on to the cover's own bound, so that more jobs than there are workers, all given up, cost no
// more than their waits and leave the workers free for the next cover.
TEST(CoverJob, AJobGivenUpEndsWithItsWait) {
    using namespace std::chrono_literals;
    auto& workers = platform::PictureWorkers::shared();
    const auto bomb = hostile::png_idat_bomb(std::size_t{512} << 20);  // five seconds, unbounded
    platform::MetadataRevision rev;
    rev.media = {view(bomb)};
    ASSERT_TRUE(workers_idle());
    const auto before = workers.usage();
    constexpr int JOBS = 5;
    constexpr auto WAIT = 300ms;
    for (int i = 0; i < JOBS; ++i) {
        analysis::CoverJob job(rev, 96);
        EXPECT_FALSE(job.take(std::chrono::steady_clock::now() + WAIT));
    }
    ASSERT_TRUE(workers_idle());
    const double spent = seconds(workers.usage().cpu - before.cpu);
    // A job's worker works no longer than its wait (in processor time, at most the wall time);
    // left alone, each would reach the cover's bound.
    EXPECT_LT(spent, JOBS * seconds(WAIT) + 1.5);
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(seconds(workers.usage().cpu - before.cpu) - spent, 0.2) << "nothing decodes any more";

    const auto blue = fixtures::png(30, 20, 0, 0, 255);
    rev.media = {view(blue)};
    analysis::CoverJob good(rev, 96);
    EXPECT_TRUE(good.take(std::chrono::steady_clock::now() + fixtures::COVER_PATIENCE));
}

// A load waits for its cover COVER_WAIT past its sound, then the track comes without it: it never
// waits for the cover's own bound. The cover goes on as the track's late cover, and ends when that
// is let go.
TEST(CoverJob, ALoadWaitsForItsCoverAtMostCoverWait) {
    fixtures::TempDir dir;
    const auto path = dir / "lente.mp3";
    fixtures::write_bytes(path, hostile::mp3({hostile::picture_frame(hostile::png_idat_bomb(std::size_t{512} << 20))}));
    auto& workers = platform::PictureWorkers::shared();
    ASSERT_TRUE(workers_idle());
    const auto before = workers.usage();
    const auto start = std::chrono::steady_clock::now();
    auto loaded = analysis::load_with(path, analysis::Known{});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->cover);
    EXPECT_GE(waited, analysis::COVER_WAIT - std::chrono::milliseconds(20)) << "the load waited for its cover";
    ASSERT_TRUE(loaded->late_cover);
    EXPECT_FALSE(loaded->late_cover->ended_by(std::chrono::steady_clock::now())) << "still at work";
    loaded->late_cover.reset();
    ASSERT_TRUE(workers_idle());
    EXPECT_LT(seconds(workers.usage().cpu - before.cpu), seconds(analysis::COVER_WORK) - 0.1)
        << "the cover was ended as it was let go, before its own bound";
}

// A browser that gives a cover up after its wait and asks again later, as on a machine too busy
// for the cover's processor-time bound to come before the wait: the file's cover takes its bound
// once in all, over all the reads, then is no cover without any decoding, for the browser as for
// a deck's load.
TEST(CoverBudget, ACoverThatSpentItsBoundIsNotDecodedAgain) {
    using namespace std::chrono_literals;
    fixtures::TempDir dir;
    const auto path = dir / "bombe.mp3";
    fixtures::write_bytes(path, hostile::mp3({hostile::picture_frame(hostile::png_idat_bomb(std::size_t{512} << 20))}));
    auto& workers = platform::PictureWorkers::shared();
    ASSERT_TRUE(workers_idle());
    const auto before = workers.usage();
    const auto spent = [&] { return seconds(workers.usage().cpu - before.cpu); };

    // Each read gives up long before the bound; without a bound kept over the reads, they would
    // go on for ever, each decoding the picture from its start.
    analysis::CoverRead read{std::nullopt, false};
    int reads = 0;
    while (!read.settled && spent() < seconds(analysis::COVER_WORK) + 2.0 && reads < 400) {
        read = analysis::find_cover(path, 96, 300ms);
        ++reads;
    }
    ASSERT_TRUE(workers_idle());
    const auto at_end = workers.usage();
    std::printf("%s after %d reads: %.2f s of processor time, %zu pictures sent\n", read.settled ? "settled" : "unsettled",
                reads, spent(), at_end.requests - before.requests);
    EXPECT_TRUE(read.settled) << "no cover, for good";
    EXPECT_FALSE(read.image);
    EXPECT_LT(spent(), seconds(analysis::COVER_WORK) + 1.0);

    for (int i = 0; i < 3; ++i) {
        const auto again = analysis::find_cover(path, 96, 60s);
        EXPECT_TRUE(again.settled);
        EXPECT_FALSE(again.image);
    }
    const auto loaded = analysis::load_with(path, analysis::Known{});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->cover);
    EXPECT_FALSE(loaded->late_cover);
    EXPECT_EQ(workers.usage().requests, at_end.requests) << "the picture was not sent again";
    EXPECT_EQ(workers.usage().started, at_end.started);
}

class CoverFiles : public fixtures::SuiteFiles<CoverFiles> {
public:
    static bool make_files() {
        const auto src = *dir / "source.wav";
        fixtures::write_wav16(src, 44100, 2, fixtures::stereo_tones(44100, 1.0));
        fixtures::write_bytes(*dir / "red.png", fixtures::png(300, 200, 255, 0, 0));
        const std::string s = q(src), png = q(*dir / "red.png");
        const bool made =
            run("lame --quiet -b 128 " + s + " " + q(*dir / "plain.mp3")) &&
            run("ffmpeg -y -i " + q(*dir / "plain.mp3") + " -i " + png +
                " -map 0 -map 1 -c copy -id3v2_version 3 -disposition:v attached_pic " + q(*dir / "cover.mp3")) &&
            run("ffmpeg -y -i " + s + " -i " + png + " -map 0 -map 1 -c:a flac -c:v copy -disposition:v attached_pic " +
                q(*dir / "cover.flac")) &&
            run("ffmpeg -y -i " + s + " -i " + png + " -map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic " +
                q(*dir / "cover.m4a")) &&
            run("ffmpeg -y -i " + s + " -c:a flac -attach " + png + " -metadata:s:t mimetype=image/png " +
                q(*dir / "cover.mka"));
        const auto mp3 = fixtures::read_bytes(*dir / "plain.mp3");
        const std::vector<std::uint8_t> garbage(3000, 0x5A);
        auto fallback = id3_with_pictures({garbage, fixtures::png(1000, 1000, 0, 0, 255)});
        fallback.insert(fallback.end(), mp3.begin(), mp3.end());
        fixtures::write_bytes(*dir / "fallback.mp3", fallback);
        auto broken = id3_with_pictures({garbage});
        broken.insert(broken.end(), mp3.begin(), mp3.end());
        fixtures::write_bytes(*dir / "broken.mp3", broken);
        return made;
    }
};

TEST_F(CoverFiles, EmbeddedPictureBecomesTheCover) {
    for (const char* name : {"cover.mp3", "cover.flac", "cover.m4a", "cover.mka"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(*dir / name, std::nullopt, fixtures::COVER_PATIENCE);
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_TRUE(r->cover.has_value());
        EXPECT_EQ(r->cover->width, 512u);
        EXPECT_EQ(r->cover->height, 341u);
        EXPECT_EQ(centre(*r->cover), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_GE(r->audio->frames, 44100u * 99 / 100);

        const auto thumb = analysis::read_cover(*dir / name, 96, fixtures::COVER_PATIENCE);
        ASSERT_TRUE(thumb.has_value());
        EXPECT_EQ(thumb->width, 96u);
        EXPECT_EQ(thumb->height, 64u);
    }
}

TEST_F(CoverFiles, UndecodablePictureIsPassedOver) {
    const auto r = analysis::load_with(*dir / "fallback.mp3", std::nullopt, fixtures::COVER_PATIENCE);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_TRUE(r->cover.has_value());
    EXPECT_EQ(r->cover->width, 512u);
    EXPECT_EQ(r->cover->height, 512u);
    EXPECT_EQ(centre(*r->cover), (std::array<int, 4>{0, 0, 255, 255}));
    const auto thumb = analysis::read_cover(*dir / "fallback.mp3", 96, fixtures::COVER_PATIENCE);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->width, 96u);
    EXPECT_EQ(thumb->height, 96u);
}

TEST_F(CoverFiles, NoDecodablePictureIsNoCoverAndNoError) {
    for (const char* name : {"broken.mp3", "plain.mp3"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(*dir / name, std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(r->cover.has_value());
        EXPECT_GT(r->audio->frames, 0u);
        EXPECT_FALSE(analysis::read_cover(*dir / name, 96).has_value());
    }
    EXPECT_FALSE(analysis::read_cover(*dir / "absent.mp3", 96).has_value());
    EXPECT_FALSE(analysis::read_cover(*dir / "red.png.missing", 96).has_value());
}

// Shop covers reach 6000 x 6000 pixels, and a file may carry a front, a back and a booklet page:
// such a track loads with its first picture as cover. Its header is read without decoding any
// picture, so it costs a small part of the budget the loader gives it, however large the pictures.
TEST(BigCovers, NeverCountAgainstTheTrack) {
    fixtures::TempDir dir;
    const hostile::Bytes big = hostile::paeth_png(6000, 6000);
    fixtures::write_bytes(dir / "grande.png", big);
    fixtures::write_wav16(dir / "source.wav", 44100, 2, fixtures::stereo_tones(44100, 1.0));
    // ffmpeg's own probe would decode each picture (half a second apiece): it takes them as they are.
    const std::string picture = " -codec_whitelist none -video_size 6000x6000 -i " + q(dir / "grande.png");
    const std::string inputs = " -i " + q(dir / "source.wav") + picture + picture + picture +
                               " -map 0 -map 1 -map 2 -map 3 -c:v copy -disposition:v attached_pic ";
    ASSERT_TRUE(run("ffmpeg -y" + inputs + "-c:a flac " + q(dir / "pochettes.flac")));
    ASSERT_TRUE(run("ffmpeg -y" + inputs + "-c:a aac " + q(dir / "pochettes.m4a")));
    fixtures::write_bytes(dir / "pochettes.mp3", hostile::mp3({hostile::picture_frame(big), hostile::picture_frame(big),
                                                               hostile::picture_frame(big)}));

    for (const char* name : {"pochettes.mp3", "pochettes.flac", "pochettes.m4a"}) {
        SCOPED_TRACE(name);
        const auto path = dir / name;
        auto file = platform::open_media_file(path);
        ASSERT_TRUE(file);
        const auto header = platform::MediaReader::open(std::move(*file), platform::extension_hint(path),
                                                        platform::MediaReader::Use::Audio, platform::HEADER_WORK / 10);
        ASSERT_TRUE(header) << header.error().text();
        ASSERT_TRUE(header->metadata());
        EXPECT_EQ(header->metadata()->media.size(), 3u);
        const auto track = header->default_audio_track();
        ASSERT_TRUE(track);
        EXPECT_TRUE(track->audio_params);
        EXPECT_EQ(track->rate, 44100u);
    }

    // The whole load, with the cover decoded beside the audio (once: it takes a second).
    const auto r = analysis::load_with(dir / "pochettes.mp3", std::nullopt, fixtures::COVER_PATIENCE);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_GE(r->audio->frames, 44100u * 99 / 100);
    ASSERT_TRUE(r->cover.has_value());
    EXPECT_EQ(r->cover->width, 512u);
    EXPECT_EQ(r->cover->height, 512u);
    EXPECT_EQ(centre(*r->cover), (std::array<int, 4>{0, 0, 0, 255}));
}

}  // namespace
