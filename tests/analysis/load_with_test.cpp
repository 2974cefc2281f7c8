// Decoding real files of every supported container and codec, made at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/fixtures.h"

namespace {

using fixtures::q;
using fixtures::run;

constexpr std::uint32_t RATE = 44100;
constexpr double SECONDS = 2.0;
constexpr std::size_t FRAMES = static_cast<std::size_t>(RATE * SECONDS);

// Every container and codec the loader must read, made from one source WAV: by ffmpeg with the
// given output options, all in one run (each run of its own would cost a tenth of a second of
// starting up), or else by the tool named in the file.
struct Format {
    const char* file;
    const char* ffmpeg;  // ffmpeg's options for this output; null for a file of its own tool
};

const Format FORMATS[] = {
    {"pcm16.wav", nullptr},  // the source itself
    {"pcm24.wav", "-c:a pcm_s24le"},
    {"float.wav", "-c:a pcm_f32le"},
    {"adpcm_ms.wav", "-c:a adpcm_ms"},
    {"adpcm_ima.wav", "-c:a adpcm_ima_wav"},
    {"lame.mp3", nullptr},
    {"aac.m4a", "-c:a aac -b:a 192k"},
    {"adts.aac", "-c:a aac -b:a 192k -f adts"},
    {"alac.m4a", "-c:a alac"},
    {"sox.flac", nullptr},
    {"sox.aiff", nullptr},
    {"pcm.caf", ""},
    {"alac.caf", "-c:a alac"},
    {"vorbis.ogg", "-c:a libvorbis -q:a 6"},
    {"flac.mka", "-c:a flac"},
    {"vorbis.webm", "-c:a libvorbis -q:a 6"},
};

class LoadWith : public fixtures::SuiteFiles<LoadWith> {
public:
    static bool make_files() {
        const auto& d = *dir;
        const auto src = d / "pcm16.wav";
        fixtures::write_wav16(src, RATE, 2, fixtures::stereo_tones(RATE, SECONDS));
        std::string ffmpeg = "ffmpeg -y -i " + q(src);
        for (const auto& f : FORMATS) {
            if (f.ffmpeg) ffmpeg += " " + std::string(f.ffmpeg) + " " + q(d / f.file);
        }
        const std::string commands[] = {
            ffmpeg,
            "lame --quiet -b 192 " + q(src) + " " + q(d / "lame.mp3"),
            "sox " + q(src) + " " + q(d / "sox.flac"),
            "sox " + q(src) + " " + q(d / "sox.aiff"),
        };
        // Side by side.
        std::vector<std::future<bool>> runs;
        for (const std::string& command : commands) runs.push_back(std::async(std::launch::async, run, command));
        bool made = true;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].get()) continue;
            std::cerr << "could not make fixtures: " << commands[i] << '\n';
            made = false;
        }
        return made;
    }
};

TEST_F(LoadWith, DecodesEveryContainerAndCodecToStereoFloat) {
    for (const auto& f : FORMATS) {
        SCOPED_TRACE(f.file);
        const auto result = analysis::load_with(*dir / f.file, std::nullopt);
        ASSERT_TRUE(result.has_value()) << result.error();
        const auto& audio = *result->audio;
        EXPECT_EQ(audio.rate, RATE);
        EXPECT_EQ(audio.frames * 2, audio.samples.size());
        // Lossy codecs may pad a little; nothing may be lost.
        EXPECT_GE(audio.frames, FRAMES - FRAMES / 100);
        EXPECT_LE(audio.frames, FRAMES + FRAMES / 20);
        // Left is the 0.5 tone, right the 0.25 one: channels in order, scaled to -1..1.
        EXPECT_NEAR(fixtures::channel_rms(audio.samples, 0, RATE / 2, RATE * 3 / 2), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_NEAR(fixtures::channel_rms(audio.samples, 1, RATE / 2, RATE * 3 / 2), 0.25 / std::sqrt(2.0), 0.02);
        // One overview point per 256 frames.
        EXPECT_EQ(result->waveform.size(), (audio.frames + 255) / 256);
        // Two seconds are too short for tempo and key.
        EXPECT_FALSE(result->bpm.has_value());
        EXPECT_EQ(result->offset, 0.0);
        EXPECT_FALSE(result->key.has_value());
        EXPECT_FALSE(result->cover.has_value());
    }
}

// Remembered values are taken as they are, whatever the file holds; it is still decoded and
// overviewed.
TEST(LoadWithKnown, KnownValuesAreTakenAsTheyAre) {
    fixtures::TempDir dir;
    fixtures::write_wav16(dir / "source.wav", RATE, 2, fixtures::stereo_tones(RATE, SECONDS));
    ASSERT_TRUE(run("sox " + q(dir / "source.wav") + " " + q(dir / "sox.flac")));
    const analysis::Known known{std::nullopt, 0.25, std::uint8_t{21}};
    const auto result = analysis::load_with(dir / "sox.flac", known);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->bpm.has_value());
    EXPECT_EQ(result->offset, 0.25);
    EXPECT_EQ(result->key, std::uint8_t{21});
    EXPECT_FALSE(result->waveform.empty());

    const auto with_tempo = analysis::load_with(dir / "sox.flac", analysis::Known{127.5, 0.1, std::nullopt});
    ASSERT_TRUE(with_tempo.has_value());
    EXPECT_EQ(with_tempo->bpm, 127.5);
    EXPECT_EQ(with_tempo->offset, 0.1);
    EXPECT_FALSE(with_tempo->key.has_value());
}

// Exact values through lossless codecs: mono gives L = R, six channels keep the first two.
TEST(LoadWithChannels, MonoIsDuplicatedAndExtraChannelsAreDropped) {
    fixtures::TempDir dir;
    const std::size_t frames = 20000;
    std::vector<std::int16_t> mono(frames), six(frames * 6);
    for (std::size_t i = 0; i < frames; ++i) {
        mono[i] = static_cast<std::int16_t>(static_cast<int>(i % 2000) * 16 - 16000);
        for (int c = 0; c < 6; ++c) six[i * 6 + c] = static_cast<std::int16_t>((c + 1) * 3000 + static_cast<int>(i % 100));
    }
    fixtures::write_wav16_raw(dir / "mono.wav", 48000, 1, mono);
    fixtures::write_wav16_raw(dir / "six.wav", 48000, 6, six);
    ASSERT_TRUE(run("sox " + q(dir / "mono.wav") + " " + q(dir / "mono.flac")));
    ASSERT_TRUE(run("ffmpeg -y -i " + q(dir / "six.wav") + " -c:a flac " + q(dir / "six.flac")));

    for (const char* name : {"mono.wav", "mono.flac"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(dir / name, std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->audio->frames, frames);
        EXPECT_EQ(r->audio->rate, 48000u);
        for (std::size_t i = 0; i < frames; ++i) {
            const float expected = mono[i] / 32768.0f;
            ASSERT_EQ(r->audio->samples[2 * i], expected) << "frame " << i;
            ASSERT_EQ(r->audio->samples[2 * i + 1], expected) << "frame " << i;
        }
    }
    for (const char* name : {"six.wav", "six.flac"}) {
        SCOPED_TRACE(name);
        const auto r = analysis::load_with(dir / name, std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->audio->frames, frames);
        for (std::size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(r->audio->samples[2 * i], six[i * 6] / 32768.0f) << "frame " << i;
            ASSERT_EQ(r->audio->samples[2 * i + 1], six[i * 6 + 1] / 32768.0f) << "frame " << i;
        }
    }
}

TEST(LoadWithChannels, RateOfTheLastBufferWins) {
    fixtures::TempDir dir;
    fixtures::write_wav16(dir / "a.wav", 44100, 2, fixtures::stereo_tones(44100, 1.0));
    fixtures::write_wav16(dir / "b.wav", 48000, 2, fixtures::stereo_tones(48000, 1.0));
    ASSERT_TRUE(run("lame --quiet -t -b 128 " + q(dir / "a.wav") + " " + q(dir / "a.mp3")));
    ASSERT_TRUE(run("lame --quiet -t -b 128 " + q(dir / "b.wav") + " " + q(dir / "b.mp3")));
    ASSERT_TRUE(run("cat " + q(dir / "a.mp3") + " " + q(dir / "b.mp3") + " > " + q(dir / "ab.mp3")));
    const auto r = analysis::load_with(dir / "ab.mp3", std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->audio->rate, 48000u);
    EXPECT_GE(r->audio->frames, 44100u + 48000u - 4000u);
}

}  // namespace
