// The results of a load, bit for bit, on a table of files made at test time: the
// decoded samples, the overview, the tempo and first beat, the key and the cover.
// The expected values were recorded from a straightforward loader (decode everything,
// build one mono copy, run the overview, tempo and key one after the other); any
// faster way of loading must give exactly the same. The cover's pixels are those of FFmpeg's
// decoder scaled by libswscale's bit-exact bilinear filter.
//
// When a fixture's own bytes differ from those recorded, an encoder or the maths
// library changed, not the loader: the test says so. QUENZO_PRINT_LOAD_RESULTS=1
// prints the table's rows for the files as made here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <future>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/fixtures.h"

namespace {

using fixtures::q;
using fixtures::run;

// FNV-1a over raw bytes.
std::uint64_t fnv(std::span<const std::uint8_t> bytes, std::uint64_t h = 0xcbf29ce484222325ULL) {
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return h;
}

template <class T>
std::uint64_t fnv_of(const std::vector<T>& v) {
    return fnv({reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)});
}

// Something like a dance track: a kick on every beat, noise hats on the off-beats and
// a pad chord, a little different on each side. Deterministic (own noise generator).
std::vector<float> music(std::uint32_t rate, double seconds, double bpm, const std::array<double, 3>& pad_hz) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> s(frames * 2);
    std::uint32_t noise = 12345;
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double in_beat = std::fmod(t, beat);
        const double off = std::fmod(t + beat / 2, beat);
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double kick = 0.6 * std::exp(-in_beat / 0.06) * std::sin(2 * std::numbers::pi * 55.0 * in_beat);
        const double hat = 0.15 * std::exp(-off / 0.02) * n;
        double pad = 0;
        for (const double f : pad_hz) pad += 0.08 * std::sin(2 * std::numbers::pi * f * t);
        s[2 * i] = static_cast<float>(kick + hat + pad);
        s[2 * i + 1] = static_cast<float>(kick + 0.8 * hat + 1.1 * pad);
    }
    return s;
}

std::vector<float> left_only(const std::vector<float>& stereo) {
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
    return mono;
}

// Six channels whose first two are the given stereo pair and the others differ.
std::vector<float> six_channels(const std::vector<float>& stereo) {
    std::vector<float> six;
    six.reserve(stereo.size() * 3);
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        const float l = stereo[i], r = stereo[i + 1];
        six.insert(six.end(), {l, r, 0.5f * r, 0.5f * l, -r, -l});
    }
    return six;
}

// A 300 x 200 picture with a pattern, so that its thumbnail shows the scaling.
std::vector<std::uint8_t> pattern_png() {
    const int w = 300, h = 200;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<std::uint8_t>(((x / 10 + y / 10) % 2) * 255);
        }
    return fixtures::png_rgb(w, h, rgb);
}

// A WAV whose header gives no length (as a recorder writing to a pipe leaves it).
void unknown_length(const std::filesystem::path& path) {
    auto bytes = fixtures::read_bytes(path);
    for (const std::size_t at : {std::size_t{4}, std::size_t{40}})
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = 0xFF;
    fixtures::write_bytes(path, bytes);
}

struct Case {
    const char* file;
    bool known = false;  // loaded with remembered tempo, offset and key
    // Recorded values.
    std::uint64_t file_hash;
    std::size_t frames;
    std::uint32_t rate;
    std::uint64_t samples_hash;
    std::size_t points;
    std::uint64_t waveform_hash;
    std::optional<double> bpm;
    double offset;
    std::optional<int> key;
    std::uint32_t cover_width, cover_height;
    std::uint64_t cover_hash;
};

const analysis::Known KNOWN{128.25, 0.125, std::uint8_t{7}};

// clang-format off
const Case CASES[] = {
    {"music.mp3", false, 0x0dcadf91d437390cULL, 529200, 44100, 0x28c9283c76cc592dULL, 2068, 0xbad6e297bc1f5260ULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 512, 341, 0x85023163574f7aebULL},
    {"music.mp3", true, 0x0dcadf91d437390cULL, 529200, 44100, 0x28c9283c76cc592dULL, 2068, 0xbad6e297bc1f5260ULL, 0x1.008p+7, 0x1p-3, 7, 512, 341, 0x85023163574f7aebULL},
    {"music.flac", false, 0x58d06086445c9892ULL, 529200, 44100, 0x1cb7f05ff53f9ad5ULL, 2068, 0xf14b0730a744460bULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 512, 341, 0x85023163574f7aebULL},
    {"music.m4a", false, 0xf4c4ea60e0788f75ULL, 529408, 44100, 0xf326f52b55d61543ULL, 2068, 0x735626c109781a9fULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 512, 341, 0x85023163574f7aebULL},
    {"music.ogg", false, 0x541aec577448c660ULL, 529200, 44100, 0xc33911bbf7104c17ULL, 2068, 0x3cbc10e3548f567fULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 0, 0, 0x0000000000000000ULL},
    {"music.wav", false, 0x471333b438cbcff8ULL, 529200, 44100, 0x1cb7f05ff53f9ad5ULL, 2068, 0xf14b0730a744460bULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 0, 0, 0x0000000000000000ULL},
    {"mono.wav", false, 0x2698dd112ddd0945ULL, 529200, 44100, 0xda644e3ecf70820dULL, 2068, 0xbe37295632725215ULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 0, 0, 0x0000000000000000ULL},
    {"music48.wav", false, 0x15a67bb302fcbeddULL, 480000, 48000, 0x10e035de264401dcULL, 1875, 0x27e5a37e8112cdc8ULL, 0x1.fdc28f5c28f5cp+6, 0x1.5939591146508p-5, 23, 0, 0, 0x0000000000000000ULL},
    {"mono48.flac", false, 0x797dd4c52c9f519eULL, 480000, 48000, 0x4ff00cdfd94c3fa1ULL, 1875, 0xf7e4ff939f6b935fULL, 0x1.fdc28f5c28f5cp+6, 0x1.5939591146508p-5, 23, 0, 0, 0x0000000000000000ULL},
    {"six48.flac", false, 0x7bb0ae9207b1880aULL, 480000, 48000, 0x10e035de264401dcULL, 1875, 0x27e5a37e8112cdc8ULL, 0x1.fdc28f5c28f5cp+6, 0x1.5939591146508p-5, 23, 0, 0, 0x0000000000000000ULL},
    {"long.wav", false, 0xad48b73c5563d53bULL, 2205000, 11025, 0x3e8f532815448db2ULL, 8614, 0x2c9cf5c8a5db7b72ULL, 0x1.3bp+7, 0x1.83eb80d4889d7p-3, 21, 0, 0, 0x0000000000000000ULL},
    {"short.wav", false, 0x81cfb24634b4f514ULL, 220500, 44100, 0xc42959f95b56d4ebULL, 862, 0xe55773514d5d74c5ULL, std::nullopt, 0x0p+0, 21, 0, 0, 0x0000000000000000ULL},
    {"streamed.wav", false, 0xf32e4c3e80cd849cULL, 529200, 44100, 0x1cb7f05ff53f9ad5ULL, 2068, 0xf14b0730a744460bULL, 0x1.3af0a3d70a3d7p+7, 0x1.83fe220cf4c28p-3, 21, 0, 0, 0x0000000000000000ULL},
    {"ratechange.mp3", false, 0xb6bfe575e4d731caULL, 1012655, 48000, 0x7f187f78f119d8f7ULL, 3956, 0xb9a97d5824e9a061ULL, 0x1.1f1999999999ap+7, 0x1.bae0f37f0f686p-3, 23, 0, 0, 0x0000000000000000ULL},
    {"rates.mp3", false, 0xb516043c70addb55ULL, 2559791, 44100, 0xe32af017a4a84fc1ULL, 10000, 0x8f3b34ad449ed241ULL, 0x1.3e0a3d70a3d71p+7, 0x1.7d4bec98a7abdp-2, 21, 0, 0, 0x0000000000000000ULL},
};
// clang-format on

class LoadResults : public fixtures::SuiteFiles<LoadResults> {
public:
    static bool make_files() {
        const auto& d = *dir;
        const auto a = music(44100, 12.0, 126.0, {220.0, 261.63, 329.63});  // A minor
        const auto b = music(48000, 10.0, 100.0, {196.0, 246.94, 293.66});  // G major
        fixtures::write_wav16(d / "music.wav", 44100, 2, a);
        fixtures::write_wav16(d / "music48.wav", 48000, 2, b);
        fixtures::write_wav16(d / "mono48.wav", 48000, 1, left_only(b));
        fixtures::write_wav16(d / "six48.wav", 48000, 6, six_channels(b));
        fixtures::write_bytes(d / "cover.png", pattern_png());

        // The encoders run side by side, and beside the making of the other files. Bit-exact
        // output (no random stream serials, no version strings).
        const auto out = [&d](const char* file) { return " -fflags +bitexact -flags:a +bitexact " + q(d / file); };
        const std::string picture = " -c:v copy -disposition:v attached_pic";
        auto mp3 = std::async(std::launch::async, [&] {
            return run("lame --quiet -b 320 " + q(d / "music.wav") + " " + q(d / "plain.mp3")) &&
                   run("ffmpeg -y -i " + q(d / "plain.mp3") + " -i " + q(d / "cover.png") +
                       " -map 0 -map 1 -c:a copy -id3v2_version 3" + picture + out("music.mp3"));
        });
        auto mp3_48 = std::async(std::launch::async, [&d] {
            return run("lame --quiet -b 192 " + q(d / "music48.wav") + " " + q(d / "part48.mp3"));
        });
        // One run for the rest: each run costs a tenth of a second of starting up.
        auto others = std::async(std::launch::async, [&] {
            return run("ffmpeg -y -i " + q(d / "cover.png") + " -i " + q(d / "music.wav") + " -i " + q(d / "mono48.wav") +
                       " -i " + q(d / "six48.wav") +                                                      //
                       " -map 1 -map 0 -c:a flac" + picture + out("music.flac") +                          //
                       " -map 1 -map 0 -c:a aac -aac_coder fast -b:a 256k" + picture + out("music.m4a") + //
                       " -map 1 -c:a libvorbis -q:a 6" + out("music.ogg") +                                //
                       " -map 2 -c:a flac" + out("mono48.flac") +                                          //
                       " -map 3 -c:a flac" + out("six48.flac"));
        });

        fixtures::write_wav16(d / "mono.wav", 44100, 1, left_only(a));
        // Long enough for the tempo search to share its work between threads; at a low
        // rate, so that it is quick to make and to load.
        fixtures::write_wav16(d / "long.wav", 11025, 2, music(11025, 200.0, 126.0, {220.0, 261.63, 329.63}));
        // The first five seconds of `a`, which the generator makes alike whatever the length.
        fixtures::write_wav16(d / "short.wav", 44100, 2, std::vector<float>(a.begin(), a.begin() + 44100 * 5 * 2));
        fixtures::write_wav16(d / "streamed.wav", 44100, 2, a);
        unknown_length(d / "streamed.wav");

        const bool encoded = mp3.get() && mp3_48.get() && others.get();
        return encoded && run("cat " + q(d / "plain.mp3") + " " + q(d / "part48.mp3") + " > " + q(d / "ratechange.mp3")) &&
               run("cat " + q(d / "ratechange.mp3") + " " + q(d / "ratechange.mp3") + " " + q(d / "plain.mp3") + " > " +
                   q(d / "rates.mp3"));
    }
};

std::string optional_text(const std::optional<double>& v) {
    if (!v) return "std::nullopt";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", *v);
    return buf;
}

TEST_F(LoadResults, SameAsRecordedForEveryFile) {
    const bool print = std::getenv("QUENZO_PRINT_LOAD_RESULTS") != nullptr;
    // The loads are independent of one another: they run side by side, and are checked in the
    // table's order.
    std::vector<std::future<std::expected<analysis::Analysis, std::string>>> loads;
    for (const Case& c : CASES) {
        loads.push_back(std::async(std::launch::async, [&c] {
            return analysis::load_with(*dir / c.file, c.known ? std::optional(KNOWN) : std::nullopt,
                                       fixtures::COVER_PATIENCE);
        }));
    }
    for (std::size_t i = 0; i < std::size(CASES); ++i) {
        const Case& c = CASES[i];
        SCOPED_TRACE(c.file);
        const std::uint64_t file_hash = fnv_of(fixtures::read_bytes(*dir / c.file));
        const auto r = loads[i].get();
        ASSERT_TRUE(r.has_value()) << r.error();
        const auto& audio = *r->audio;
        const std::uint64_t samples_hash = fnv_of(audio.samples);
        const std::uint64_t waveform_hash = fnv_of(r->waveform);
        const std::uint64_t cover_hash = r->cover ? fnv_of(r->cover->rgba) : 0;
        const std::uint32_t cw = r->cover ? r->cover->width : 0, ch = r->cover ? r->cover->height : 0;
        if (print) {
            std::printf("    {\"%s\", %s, 0x%016llxULL, %zu, %u, 0x%016llxULL, %zu, 0x%016llxULL, %s, %a, %s, %u, %u, "
                        "0x%016llxULL},\n",
                        c.file, c.known ? "true" : "false", static_cast<unsigned long long>(file_hash), audio.frames,
                        audio.rate, static_cast<unsigned long long>(samples_hash), r->waveform.size(),
                        static_cast<unsigned long long>(waveform_hash), optional_text(r->bpm).c_str(), r->offset,
                        r->key ? std::to_string(*r->key).c_str() : "std::nullopt", cw, ch,
                        static_cast<unsigned long long>(cover_hash));
            continue;
        }
        ASSERT_EQ(file_hash, c.file_hash) << "the fixture itself differs from the one recorded (encoder or maths "
                                             "library changed): record the table again with the loader as it was";
        EXPECT_EQ(audio.frames, c.frames);
        EXPECT_EQ(audio.samples.size(), audio.frames * 2);
        EXPECT_EQ(audio.rate, c.rate);
        EXPECT_EQ(samples_hash, c.samples_hash);
        EXPECT_EQ(r->waveform.size(), c.points);
        EXPECT_EQ(waveform_hash, c.waveform_hash);
        EXPECT_EQ(optional_text(r->bpm), optional_text(c.bpm));
        EXPECT_EQ(r->offset, c.offset);
        EXPECT_EQ(r->key ? std::optional<int>(*r->key) : std::nullopt, c.key);
        EXPECT_EQ(cw, c.cover_width);
        EXPECT_EQ(ch, c.cover_height);
        EXPECT_EQ(cover_hash, c.cover_hash);
    }
}

}  // namespace
