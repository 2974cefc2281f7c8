// Loading tracks whose embedded pictures were damaged or crafted: pictures mislabelled as another
// format, cut short, declaring huge sizes, decompressing to gigabytes, or too many of them. Each
// track loads with its sound, and its cover is read or passed over, within moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "analysis/fixtures.h"
#include "platform/image/image.h"
#include "support/bounded_work.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `work` and returns its result with the processor time the process spent meanwhile; a
// decoder looping for ever stops the whole test program.
template <class Work>
auto bounded(Work work) {
    return testing_support::within(std::chrono::seconds(300), std::move(work));
}

hostile::Bytes cut(hostile::Bytes bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

hostile::Bytes small_jpeg() {
    platform::Image image{64, 48, {}};
    for (std::size_t i = 0; i < 64 * 48; ++i) image.rgba.insert(image.rgba.end(), {0, 200, 0, 255});
    const auto bytes = platform::encode_image(image, "x.jpg");
    return hostile::Bytes(bytes->begin(), bytes->end());
}

struct Case {
    const char* name;
    std::vector<hostile::Id3Frame> pictures;
    std::optional<bool> cover;  // whether the track ends with a cover; absent: either way
};

// Processor time that one track's load, or its cover's read, may take here: some twenty times what
// the cover of the largest real picture costs, far below what these pictures cost a decoder that
// believes them (seconds to minutes).
constexpr double WORK_S = 4.0;

TEST(CraftedCovers, EachTrackLoadsAndItsCoverIsReadOrPassedOver) {
    fixtures::TempDir dir;
    const auto png = fixtures::png(40, 30, 255, 0, 0);
    std::vector<hostile::Id3Frame> many;
    for (int i = 0; i < 1500; ++i) many.push_back(hostile::picture_frame(png));
    const Case cases[] = {
        // Those that keep their cover first, before the long decodes below run beside them.
        // Past the damaged ones, the first picture that decodes is the cover.
        {"puis-png.mp3",
         {hostile::picture_frame(hostile::pnm16(8000, 8000, 100)), hostile::picture_frame(hostile::radiance_hdr(8000, 8000)),
          hostile::picture_frame(png)},
         true},
        {"jpeg.mp3", {hostile::picture_frame(small_jpeg(), "image/png")}, true},
        {"nombreuses.mp3", many, true},
        {"pnm.mp3", {hostile::picture_frame(hostile::pnm16(8000, 8000, 100), "image/png")}, false},
        {"hdr.mp3", {hostile::picture_frame(hostile::radiance_hdr(8000, 8000), "image/jpeg")}, false},
        {"psd.mp3", {hostile::picture_frame(hostile::psd(8000, 8000), "image/jpeg")}, false},
        {"tga.mp3", {hostile::picture_frame(hostile::tga(40, 30, 40 * 30 * 4), "image/png")}, false},
        {"png-coupe.mp3", {hostile::picture_frame(cut(fixtures::png(300, 200, 1, 2, 3), 30))}, false},
        {"jpeg-coupe.mp3", {hostile::picture_frame(cut(small_jpeg(), 200), "image/jpeg")}, std::nullopt},
        {"png-tronque.mp3", {hostile::picture_frame(cut(hostile::paeth_png(2000, 2000), 2000))}, std::nullopt},
        {"jpeg-entete.mp3", {hostile::picture_frame(hostile::jpeg_header(65000, 65000), "image/jpeg")}, false},
        {"png-enorme.mp3", {hostile::picture_frame(hostile::bilevel_png(16000, 16000))}, false},
        {"png16-entrelace.mp3", {hostile::picture_frame(hostile::zero_png(8000, 8000, 16, 6, true))}, false},
        {"png8.mp3", {hostile::picture_frame(hostile::paeth_png(8000, 8000))}, std::nullopt},
        {"gif-coupe.mp3", {hostile::picture_frame(hostile::truncated_gif(8000, 8000), "image/gif")}, std::nullopt},
        // More pictures than the reader takes: the track loads without them.
        {"multitude.mp3", std::vector<hostile::Id3Frame>(100'000, hostile::picture_frame({0x89, 'P'})), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        fixtures::write_bytes(path, hostile::mp3(c.pictures));
        const auto [loaded, load_cpu] = bounded([&] { return analysis::load_with(path, analysis::Known{}, fixtures::COVER_PATIENCE); });
        EXPECT_LT(load_cpu, WORK_S);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_GE(loaded->audio->frames, 44100u) << "a second of sound";
        if (c.cover) {
            EXPECT_EQ(loaded->cover.has_value(), *c.cover);
        }
        if (loaded->cover) {
            EXPECT_EQ(std::max(loaded->cover->width, loaded->cover->height), 512u);
        }

        const auto [thumbnail, read_cpu] = bounded([&] { return analysis::read_cover(path, 96, fixtures::COVER_PATIENCE); });
        EXPECT_LT(read_cpu, WORK_S);
        if (c.cover) {
            EXPECT_EQ(thumbnail.has_value(), *c.cover);
        }
        if (thumbnail) {
            EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 96u);
        }
    }
}

}  // namespace
