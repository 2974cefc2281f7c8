// Covers crafted to take a decoder's memory or processor: text and colour-profile chunks that
// inflate to gigabytes, image data inflated two bytes at a time, a JPEG of thousands of scans, a
// progressive CMYK JPEG whose coefficients alone take half a gigabyte. In each container that
// carries pictures, each 30-s track loads; the whole program (this process and every picture worker
// it started) stays under 450 MB; the processor time its cover takes ends within about a second of
// the cover's bound; and afterwards a good track gets its cover on the deck and in the browser.
// Processor times, not wall times, are judged: the machine may be busy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

namespace {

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
    std::function<hostile::Bytes()> make;
};

// Each costs a decoder that believes it five seconds to minutes of processor time, or half a
// gigabyte to gigabytes of memory.
const std::vector<Crafted>& crafted() {
    static const std::vector<Crafted> pictures = {
        {"ztxt", "png", [] { return hostile::png_chunk_bomb("zTXt", 16, std::size_t{64} << 20); }},
        {"iccp", "png", [] { return hostile::png_chunk_bomb("iCCP", 16, std::size_t{64} << 20); }},
        {"idat", "png", [] { return hostile::png_idat_bomb(std::size_t{512} << 20); }},
        {"scans", "jpg", [] { return hostile::jpeg_many_scans(4096, 4096, 12000); }},
        {"cmyk", "jpg", [] { return hostile::jpeg_progressive_cmyk(8000, 8000); }},
    };
    return pictures;
}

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

// A "kB" field of /proc/self/status, in MB.
double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::string(field).size()) / 1024.0;
    }
    return -1;
}

double seconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }

// Waits until no worker decodes any more: the cover's work is over, however it ended.
bool workers_idle() {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (platform::PictureWorkers::shared().busy() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class CoverBounds : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir();
        const auto wav = *dir / "source.wav";
        fixtures::write_wav16(wav, 44100, 2, fixtures::stereo_tones(44100, 30.0));
        made = run("ffmpeg -y -i " + q(wav) + " -c:a flac " + q(*dir / "base.flac")) &&
               run("ffmpeg -y -i " + q(wav) + " -c:a aac -b:a 96k " + q(*dir / "base.m4a")) &&
               run("ffmpeg -y -i " + q(wav) + " -c:a libopus -b:a 64k " + q(*dir / "base.opus"));
        fixtures::write_bytes(*dir / "good.png", fixtures::png(60, 40, 20, 200, 20));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // The 30-s track of this test's container carrying `picture` as its cover.
    static fs::path track(const std::string& name, const hostile::Bytes& picture, const char* extension) {
        const std::string container = GetParam();
        const fs::path out = *dir / (name + "." + container);
        const std::string mime = std::string("image/") + (std::string(extension) == "png" ? "png" : "jpeg");
        if (container == "mp3") {
            fixtures::write_bytes(out, hostile::mp3({hostile::picture_frame(picture, mime)}, 30.0));
            return out;
        }
        const fs::path file = *dir / (name + "." + extension);
        fixtures::write_bytes(file, picture);
        if (container == "opus") {
            // Ogg carries pictures as a Vorbis comment, base64 of a FLAC picture block.
            std::string value = base64(picture_block(picture, mime));
            std::string escaped;
            for (const char c : value) {
                if (c == '=') escaped += '\\';
                escaped += c;
            }
            std::ofstream(*dir / "meta.txt") << ";FFMETADATA1\nMETADATA_BLOCK_PICTURE=" << escaped << "\n";
            EXPECT_TRUE(run("ffmpeg -y -i " + q(*dir / "base.opus") + " -i " + q(*dir / "meta.txt") +
                            " -map 0 -map_metadata 1 -c copy " + q(out)));
            return out;
        }
        // ffmpeg copies the picture as it is, without decoding it.
        EXPECT_TRUE(run("ffmpeg -y -i " + q(*dir / ("base." + container)) + " -codec_whitelist none -video_size 8x8 -i " +
                        q(file) + " -map 0 -map 1 -c copy -disposition:v attached_pic " + q(out)));
        return out;
    }

    static inline fixtures::TempDir* dir = nullptr;
    static inline bool made = false;
};

TEST_P(CoverBounds, EachTrackLoadsWithinTheBoundsAndAGoodCoverStillComes) {
    ASSERT_TRUE(made) << "ffmpeg could not make the 30-s tracks";
    auto& workers = platform::PictureWorkers::shared();
    const double cover_bound_s = seconds(analysis::COVER_WORK);
    std::vector<fs::path> files;
    for (const Crafted& c : crafted()) {
        SCOPED_TRACE(c.name);
        const fs::path path = track(c.name, c.make(), c.extension);
        files.push_back(path);
        ASSERT_TRUE(workers_idle());
        const auto before = workers.usage();
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        // As long as the cover takes: its own bound decides, not the deck's wait.
        const auto [loaded, load_cpu] = testing_support::within(
            300s, [&] { return analysis::load_with(path, analysis::Known{}, fixtures::COVER_PATIENCE); });
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_GE(loaded->audio->frames, 44100u * 29);
        ASSERT_TRUE(workers_idle());
        const auto after = workers.usage();
        const double cover_cpu = seconds(after.cpu - before.cpu);
        const double own_mb = status_mb("VmHWM:");
        const double worker_mb = static_cast<double>(after.peak_bytes) / (1024.0 * 1024.0);
        std::printf("%s %s: cover %s, its processor time %.2f s, peak memory %.0f MB (this process %.0f, largest worker %.0f)\n",
                    GetParam(), c.name, loaded->cover ? "shown" : "none", cover_cpu, own_mb + worker_mb, own_mb, worker_mb);
        EXPECT_LT(cover_cpu, cover_bound_s + PAST_BOUND_S);
        EXPECT_LT(own_mb + worker_mb, MEMORY_MB);
    }

    // Five crafted loads as a deck makes them, each waiting for its cover as long as a deck does,
    // then a good track: its cover comes, on the deck and in the browser.
    for (const auto& path : files) ASSERT_TRUE(analysis::load_with(path, analysis::Known{}));
    const fs::path good = track("good", fixtures::read_bytes(*dir / "good.png"), "png");
    const auto loaded = analysis::load_with(good, analysis::Known{}, fixtures::COVER_PATIENCE);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->cover) << "the deck's cover";
    EXPECT_EQ(loaded->cover->width, 512u);

    auto* textures = new platform::MemoryTextures();
    platform::Context context{std::unique_ptr<platform::TextureStore>(textures)};
    covers::Covers browser;
    browser.start(context.repainter());
    std::vector<library::Track> rows;
    for (const auto& path : files) {
        library::Track t;
        t.title = path.filename().string();
        t.path = path;
        rows.push_back(t);
    }
    library::Track row;
    row.title = "good";
    row.path = good;
    rows.push_back(row);
    std::optional<ImTextureID> texture;
    const auto deadline = std::chrono::steady_clock::now() + fixtures::COVER_PATIENCE;
    while (!texture && std::chrono::steady_clock::now() < deadline) {
        for (const auto& t : rows) (void)browser.get(t);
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

INSTANTIATE_TEST_SUITE_P(Containers, CoverBounds, testing::Values("mp3", "flac", "opus", "m4a"));

}  // namespace
