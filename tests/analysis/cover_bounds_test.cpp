// Covers crafted to take a decoder's memory or processor: text and colour-profile chunks that
// inflate to gigabytes, image data inflated two bytes at a time, a JPEG of thousands of scans, a
// progressive CMYK JPEG whose coefficients alone take half a gigabyte. In each container that
// carries pictures, each 30-s track loads; the whole program (this process and every picture worker
// it started) stays under 450 MB; the processor time its cover takes ends within about a second of
// the cover's bound. After five such tracks loaded as a deck loads them, and while the browser works
// on their covers, a good track gets its cover on the deck and in the browser.
// Processor times, not wall times, are judged: the machine may be busy. Each case is a test of its
// own, so that a busy machine stretches none of them near the test runner's limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "analysis/fixtures.h"
#include "covers/covers.h"
#include "platform/image/picture_workers.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/bounded_work.h"
#include "support/hostile_files.h"
#include "support/program_memory.h"

namespace {

using testing_support::megabytes;
using testing_support::picture_workers_idle;
using testing_support::status_mb;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::q;
using fixtures::run;

// The whole program's memory at most, this process and its workers: about a 30-s track's samples,
// the test program itself, and one worker at its bound.
constexpr double MEMORY_MB = 450.0;
// How far past the cover's bound its processor time may go: the look every few tens of
// milliseconds, the kill, and the start of the worker that takes its place.
constexpr double PAST_BOUND_S = 1.0;

struct Crafted {
    const char* name;
    const char* extension;  // the picture file's, which tells the tools its format
    hostile::Bytes (*make)();
};

// Each costs a decoder that believes it five seconds to minutes of processor time, or half a
// gigabyte to gigabytes of memory.
const Crafted CRAFTED[] = {
    {"ztxt", "png", [] { return hostile::png_chunk_bomb("zTXt", 16, std::size_t{64} << 20); }},
    {"iccp", "png", [] { return hostile::png_chunk_bomb("iCCP", 16, std::size_t{64} << 20); }},
    {"idat", "png", [] { return hostile::png_idat_bomb(std::size_t{512} << 20); }},
    {"scans", "jpg", [] { return hostile::jpeg_many_scans(4096, 4096, 12000); }},
    {"cmyk", "jpg", [] { return hostile::jpeg_progressive_cmyk(8000, 8000); }},
};
constexpr int CRAFTED_COUNT = static_cast<int>(std::size(CRAFTED));

const char* const CONTAINERS[] = {"mp3", "flac", "opus", "m4a"};

std::string base64(const hostile::Bytes& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A FLAC picture block's body (as Vorbis comments carry it too): front cover, no description.
hostile::Bytes picture_block(const hostile::Bytes& picture, const std::string& mime) {
    hostile::Bytes out;
    const auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    be32(3);
    be32(static_cast<std::uint32_t>(mime.size()));
    out.insert(out.end(), mime.begin(), mime.end());
    be32(0);
    for (int i = 0; i < 4; ++i) be32(0);
    be32(static_cast<std::uint32_t>(picture.size()));
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

// 30-s tracks carrying a given picture as their cover, in a folder of their own, made as they are
// asked for; the sound of each container is encoded once.
class Tracks {
public:
    // The track `name`.`container`; empty when the tools could not make it.
    fs::path make(const std::string& container, const std::string& name, const hostile::Bytes& picture,
                  const std::string& extension) {
        const fs::path out = dir_ / (name + "." + container);
        const std::string mime = std::string("image/") + (extension == "png" ? "png" : "jpeg");
        if (container == "mp3") {
            fixtures::write_bytes(out, hostile::mp3({hostile::picture_frame(picture, mime)}, 30.0));
            return out;
        }
        const auto sound = base(container);
        if (!sound) return {};
        if (container == "opus") {
            // Ogg carries pictures as a Vorbis comment, base64 of a FLAC picture block.
            std::string escaped;
            for (const char c : base64(picture_block(picture, mime))) {
                if (c == '=') escaped += '\\';
                escaped += c;
            }
            const fs::path meta = dir_ / (name + ".txt");
            std::ofstream(meta) << ";FFMETADATA1\nMETADATA_BLOCK_PICTURE=" << escaped << "\n";
            if (!run("ffmpeg -y -i " + q(*sound) + " -i " + q(meta) + " -map 0 -map_metadata 1 -c copy " + q(out)))
                return {};
            return out;
        }
        // ffmpeg copies the picture as it is, without decoding it.
        const fs::path file = dir_ / (name + "." + extension);
        fixtures::write_bytes(file, picture);
        if (!run("ffmpeg -y -i " + q(*sound) + " -codec_whitelist none -video_size 8x8 -i " + q(file) +
                 " -map 0 -map 1 -c copy -disposition:v attached_pic " + q(out)))
            return {};
        return out;
    }

private:
    std::optional<fs::path> base(const std::string& container) {
        if (const auto it = bases_.find(container); it != bases_.end()) return it->second;
        const fs::path wav = dir_ / "source.wav";
        if (!fs::exists(wav)) fixtures::write_wav16(wav, 44100, 2, fixtures::stereo_tones(44100, 30.0));
        const fs::path out = dir_ / ("base." + container);
        const std::string codec = container == "flac" ? "flac" : container == "m4a" ? "aac -b:a 96k" : "libopus -b:a 64k";
        std::optional<fs::path> made;
        if (run("ffmpeg -y -i " + q(wav) + " -c:a " + codec + " " + q(out))) made = out;
        bases_.emplace(container, made);
        return made;
    }

    fixtures::TempDir dir_;
    std::map<std::string, std::optional<fs::path>> bases_;
};

// The test program's tracks, removed with their folder when it ends.
Tracks& tracks() {
    static Tracks made;
    return made;
}

double seconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }

class CoverBounds : public testing::TestWithParam<std::tuple<int, int>> {
public:
    static std::string name_of(const testing::TestParamInfo<ParamType>& info) {
        return std::string(CONTAINERS[std::get<0>(info.param)]) + "_" + CRAFTED[std::get<1>(info.param)].name;
    }
};

TEST_P(CoverBounds, TheTrackLoadsWithinTheMemoryAndProcessorBounds) {
    const std::string container = CONTAINERS[std::get<0>(GetParam())];
    const Crafted& crafted = CRAFTED[std::get<1>(GetParam())];
    const fs::path path = tracks().make(container, crafted.name, crafted.make(), crafted.extension);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the track";

    // From here on, every worker alive is one this load started.
    auto& workers = platform::PictureWorkers::shared();
    ASSERT_TRUE(picture_workers_idle());
    workers.end_idle();
    const auto before = workers.usage();
    std::ofstream("/proc/self/clear_refs") << "5";  // this process's peak starts again from now

    // As long as the cover takes: its own bound decides, not the deck's wait.
    const auto [loaded, load_cpu] = testing_support::within(
        100s, [&] { return analysis::load_with(path, analysis::Known{}, fixtures::COVER_PATIENCE); });
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_GE(loaded->audio->frames, 44100u * 29);
    ASSERT_TRUE(picture_workers_idle());

    const auto after = workers.usage();
    const double cover_cpu = seconds(after.cpu - before.cpu);
    const double own_mb = status_mb("VmHWM:");
    const double workers_mb = megabytes(after.peak_total - before.peak_total);
    std::printf("%s %s: cover %s, its processor time %.2f s; peak memory at most %.0f MB (this process %.0f, "
                "its workers %.0f, %zu started)\n",
                container.c_str(), crafted.name, loaded->cover ? "shown" : "none", cover_cpu, own_mb + workers_mb,
                own_mb, workers_mb, after.started - before.started);
    EXPECT_LT(cover_cpu, seconds(analysis::COVER_WORK) + PAST_BOUND_S);
    EXPECT_LT(own_mb + workers_mb, MEMORY_MB);
}

INSTANTIATE_TEST_SUITE_P(Crafted, CoverBounds,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(CONTAINERS))),
                                          testing::Range(0, CRAFTED_COUNT)),
                         CoverBounds::name_of);

// Five crafted tracks, one of each kind across the containers, loaded as a deck loads them (each
// cover given up after the deck's wait); then, while the browser works on those five covers, a
// good track: its cover comes on the deck and in the browser.
TEST(CoverAfterCrafted, AGoodTrackGetsItsCoverOnTheDeckAndInTheBrowser) {
    std::vector<fs::path> files;
    for (int i = 0; i < CRAFTED_COUNT; ++i) {
        const Crafted& c = CRAFTED[i];
        const std::string container = CONTAINERS[i % std::size(CONTAINERS)];
        files.push_back(tracks().make(container, std::string("deck_") + c.name, c.make(), c.extension));
        ASSERT_FALSE(files.back().empty()) << "ffmpeg could not make " << c.name << "." << container;
        const auto loaded = analysis::load_with(files.back(), analysis::Known{});
        ASSERT_TRUE(loaded) << loaded.error();
    }

    auto* textures = new platform::MemoryTextures();
    platform::Context context{std::unique_ptr<platform::TextureStore>(textures)};
    covers::Covers browser;
    browser.start(context.repainter());
    const auto row_of = [](const fs::path& path) {
        library::Track t;
        t.title = path.stem().string();
        t.path = path;
        return t;
    };
    for (const auto& path : files) (void)browser.get(row_of(path));
    // The browser is at work on a crafted cover.
    const auto busy_until = std::chrono::steady_clock::now() + 60s;
    while (platform::PictureWorkers::shared().busy() == 0 && std::chrono::steady_clock::now() < busy_until)
        std::this_thread::sleep_for(1ms);

    const fs::path good = tracks().make("flac", "good", fixtures::png(60, 40, 20, 200, 20), "png");
    ASSERT_FALSE(good.empty());
    const auto loaded = analysis::load_with(good, analysis::Known{}, fixtures::COVER_PATIENCE);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->cover) << "the deck's cover";
    EXPECT_EQ(loaded->cover->width, 512u);
    EXPECT_EQ(loaded->cover->rgba[(256 * 512 + 256) * 4 + 1], 200) << "green";

    const library::Track row = row_of(good);
    std::optional<ImTextureID> texture;
    const auto deadline = std::chrono::steady_clock::now() + fixtures::COVER_PATIENCE;
    while (!texture && std::chrono::steady_clock::now() < deadline) {
        for (const auto& path : files) (void)browser.get(row_of(path));
        browser.poll(context);
        texture = browser.get(row);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(texture) << "the browser's cover";
    const platform::Image* image = textures->image(covers::texture_name(*covers::cover_key(row)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 96u);
    EXPECT_EQ(image->rgba[(32 * 96 + 48) * 4 + 1], 200) << "green";
}

}  // namespace
