// Files that are missing, empty, truncated, not audio at all: a French message or a
// partial decode, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/fixtures.h"

namespace {

using fixtures::q;
using fixtures::run;

constexpr std::uint32_t RATE = 44100;
constexpr double SECONDS = 4.0;
constexpr std::size_t FRAMES = static_cast<std::size_t>(RATE * SECONDS);

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class BadInput : public fixtures::SuiteFiles<BadInput> {
public:
    // Writes a 4-second stereo 16-bit WAV of tones, then makes the five audio formats, a FLAC
    // stream inside Matroska and a video-only MKV from it with external tools; the non-audio
    // inputs below are written directly, so they exist even when a tool fails.
    static bool make_files() {
        const auto src = *dir / "source.wav";
        fixtures::write_wav16(src, RATE, 2, fixtures::stereo_tones(RATE, SECONDS));
        const std::string s = q(src);
        // The && chain stops at the first command that fails, so the later conversions are skipped
        // and `made` reports false.
        const bool made =
            run("lame --quiet -b 192 " + s + " " + q(*dir / "full.mp3")) &&
            run("sox " + s + " " + q(*dir / "full.flac")) &&
            run("cp " + s + " " + q(*dir / "full.wav")) &&
            run("ffmpeg -y -i " + s + " -c:a libvorbis " + q(*dir / "full.ogg")) &&
            run("ffmpeg -y -i " + s + " -c:a aac -movflags +faststart " + q(*dir / "full.m4a")) &&
            run("ffmpeg -y -i " + s + " -c:a flac " + q(*dir / "full.mka")) &&
            run("ffmpeg -y -f lavfi -i color=c=black:s=32x32:d=1 -c:v ffv1 " + q(*dir / "video.mkv"));
        fixtures::write_bytes(*dir / "picture.png", fixtures::png(16, 16, 1, 2, 3));
        fixtures::write_bytes(*dir / "empty.mp3", {});
        // A fixed seed makes the 200000 noise bytes the same on every run, so a failure can be
        // reproduced.
        std::mt19937 rng(7);
        std::vector<std::uint8_t> noise(200000);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        fixtures::write_bytes(*dir / "noise.mp3", noise);
        const std::string text = "Ceci n'est pas un fichier audio. ";
        std::vector<std::uint8_t> words;
        // The 33-byte sentence repeated 2000 times gives 66000 bytes of plain text under a FLAC
        // name.
        for (int i = 0; i < 2000; ++i) words.insert(words.end(), text.begin(), text.end());
        fixtures::write_bytes(*dir / "text.flac", words);
        return made;
    }

protected:
    // A copy of the first `fraction` of a file.
    static std::filesystem::path truncated(const std::string& name, double fraction) {
        auto bytes = fixtures::read_bytes(*dir / name);
        // The size is truncated toward zero, so half of a 1001-byte file keeps 500 bytes.
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
        // std::to_string(0.5) gives "0.500000", so the copy is named like "cut-0.500000-full.mp3"
        // and never overwrites its source.
        const auto path = *dir / ("cut-" + std::to_string(fraction) + "-" + name);
        fixtures::write_bytes(path, bytes);
        return path;
    }

};

TEST_F(BadInput, MissingFileSaysSo) {
    // "absent.mp3" is never created by make_files.
    const auto r = analysis::load_with(*dir / "absent.mp3", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "fichier introuvable : aucun fichier de ce nom");
}

TEST_F(BadInput, UnrecognisedContentIsNotAFormat) {
    for (const char* name : {"empty.mp3", "noise.mp3", "text.flac"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(*dir / name, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(starts_with(r.error(), "format non reconnu : ")) << r.error();
    }
}

// The common causes are named in French: an empty file, a file cut inside its header, bytes of
// no known format.
TEST_F(BadInput, CommonCausesAreSaidInFrench) {
    // Keeps only the first `bytes` bytes of the file, under a name that carries the cut size so
    // cuts of different sizes do not collide.
    const auto cut = [](const char* name, std::size_t bytes) {
        auto head = fixtures::read_bytes(*dir / name);
        head.resize(bytes);
        const auto path = *dir / ("tete-" + std::to_string(bytes) + "-" + name);
        fixtures::write_bytes(path, head);
        return path;
    };
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    const Case cases[] = {
        {*dir / "empty.mp3", "format non reconnu : fichier vide"},
        {*dir / "noise.mp3", "format non reconnu : données illisibles (fichier abîmé ou format inconnu)"},
        {*dir / "text.flac", "format non reconnu : données illisibles (fichier abîmé ou format inconnu)"},
        {cut("full.flac", 100), "format non reconnu : fichier tronqué"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const auto r = analysis::load_with(c.path, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(BadInput, FileWithoutAudioTrack) {
    for (const char* name : {"video.mkv", "picture.png"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(*dir / name, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "pas de piste audio");
    }
}

// A track whose codec the container names but nobody knows.
TEST_F(BadInput, UnknownCodecIsSaid) {
    auto bytes = fixtures::read_bytes(*dir / "full.mka");
    // Both codec IDs have six bytes, so the Matroska element sizes stay valid and only the codec
    // becomes unknown.
    const std::string from = "A_FLAC", to = "A_QZQZ";
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    std::copy(to.begin(), to.end(), at);
    fixtures::write_bytes(*dir / "unknown.mka", bytes);
    const auto r = analysis::load_with(*dir / "unknown.mka", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "codec inconnu");
}

// A file cut short loads with what was decoded before the cut.
TEST_F(BadInput, TruncatedFilesKeepWhatDecoded) {
    for (const char* name : {"full.mp3", "full.flac", "full.wav", "full.ogg", "full.m4a"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(truncated(name, 0.5), std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error();
        // Cut at half the bytes; Vorbis headers take a large share of a short file.
        EXPECT_GT(r->audio->frames, FRAMES / 5);
        EXPECT_LT(r->audio->frames, FRAMES * 6 / 10);
        EXPECT_EQ(r->audio->rate, RATE);
        // 0.5 / √2 ≈ 0.354 is the RMS of a sine of peak 0.5, checked on channel 0 within 0.03.
        EXPECT_NEAR(fixtures::channel_rms(r->audio->samples, 0, RATE / 4, RATE), 0.5 / std::sqrt(2.0), 0.03);
    }
}

// Cut inside the headers: a message, never a crash. Every cut point of the first
// kilobytes gives either a partial track or one of the loader's messages.
TEST_F(BadInput, CutsAnywhereInTheHeadersFailCleanly) {
    // Prefixes only: several messages carry details after the colon that vary with the format and
    // the cut point.
    const std::vector<std::string> messages = {"format non reconnu : ", "pas de piste audio", "codec inconnu",
                                               "codec non pris en charge : ", "lecture : ", "décodage : ",
                                               "aucun son décodé"};
    for (const char* name : {"full.mp3", "full.flac", "full.wav", "full.ogg", "full.m4a"}) {
        const auto bytes = fixtures::read_bytes(*dir / name);
        for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{12}, std::size_t{44}, std::size_t{100},
                                std::size_t{700}, std::size_t{3000}}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            // One path per format is rewritten for each cut, so every cut point reuses it.
            const auto path = *dir / ("head-" + std::string(name));
            fixtures::write_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
            const auto r = analysis::load_with(path, std::nullopt);
            // A partial load must still hold at least one frame, with two interleaved samples per
            // stereo frame.
            if (r) {
                EXPECT_GT(r->audio->frames, 0u);
                EXPECT_EQ(r->audio->samples.size(), r->audio->frames * 2);
                continue;
            }
            bool known = false;
            // The error is accepted when it starts with any of the listed prefixes.
            for (const auto& m : messages) known = known || starts_with(r.error(), m);
            EXPECT_TRUE(known) << r.error();
        }
    }
}

// A stream that is recognised but holds no whole frame.
TEST_F(BadInput, NothingDecodedSaysSo) {
    struct Case { const char* name; std::vector<std::int16_t> samples; unsigned channels; };
    const Case cases[] = {
        {"no-data.wav", {}, 2},
        {"no-data-mono.wav", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty sample list writes a header with no data, in stereo and in mono, so the stream
        // is recognised but yields no frame.
        fixtures::write_wav16_raw(*dir / c.name, RATE, c.channels, c.samples);
        const auto r = analysis::load_with(*dir / c.name, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "aucun son décodé");
    }
    // One whole frame is enough to load.
    fixtures::write_wav16_raw(*dir / "one-frame.wav", RATE, 2, {16384, -16384});
    const auto one = analysis::load_with(*dir / "one-frame.wav", std::nullopt);
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_EQ(one->audio->frames, 1u);
    EXPECT_EQ(one->audio->samples, (std::vector<float>{0.5f, -0.5f}));
    // Even a single frame yields one waveform point.
    EXPECT_EQ(one->waveform.size(), 1u);
}

TEST_F(BadInput, GarbageInTheMiddleIsSkipped) {
    // Overwrite a stretch in the middle of the MP3 with noise: the rest still decodes.
    auto bytes = fixtures::read_bytes(*dir / "full.mp3");
    // The seed is fixed at 3 so the damaged bytes are the same on every run.
    std::mt19937 rng(3);
    // Overwrites 4000 bytes starting at the middle byte; at 192 kbit/s a 4-second MP3 holds about
    // 96000 bytes, so the stretch stays inside the file.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
    fixtures::write_bytes(*dir / "damaged.mp3", bytes);
    const auto r = analysis::load_with(*dir / "damaged.mp3", std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    // More than 80 % of the 176400 frames, that is over 141120, must still decode around the
    // damaged stretch.
    EXPECT_GT(r->audio->frames, FRAMES * 8 / 10);
}

}  // namespace
