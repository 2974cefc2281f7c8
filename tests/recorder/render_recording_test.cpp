// The recorder fed by the real render: a deck plays a 1 kHz sine through the mixer,
// a Recording is attached for a few seconds, detached and finished, and the file is
// read back with our own decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "analysis/analysis.h"
#include "engine/engine.h"
#include "format_rows.h"
#include "measure.h"
#include "recorder/format.h"
#include "recorder/recording.h"
#include "recorder/wav_sink.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using recorder::Format;
using recorder_test::rms;

constexpr double SINE_HZ = 1000.0;
constexpr double LEFT_AMPLITUDE = 0.5;    // both stay below the master soft clip's knee (0.7)
constexpr double RIGHT_AMPLITUDE = -0.3;  // other level and sign: a swap or a mix shows
constexpr std::size_t BLOCK_FRAMES = 512;
constexpr double RECORDED_SECONDS = 3.0;  // less than the ring's four seconds
constexpr std::chrono::milliseconds STOP_WAIT{20000};

std::shared_ptr<const analysis::TrackAudio> sine_track(std::uint32_t rate, double seconds) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->frames = static_cast<std::size_t>(seconds * rate);
    track->rate = rate;
    track->samples.resize(2 * track->frames);
    for (std::size_t k = 0; k < track->frames; ++k) {
        const double s = std::sin(2.0 * std::numbers::pi * SINE_HZ * static_cast<double>(k) / rate);
        track->samples[2 * k] = static_cast<float>(LEFT_AMPLITUDE * s);
        track->samples[2 * k + 1] = static_cast<float>(RIGHT_AMPLITUDE * s);
    }
    return track;
}

// An engine at `rate` with deck A playing the sine alone, at full fader, master 1.
engine::Engine playing_engine(std::uint32_t rate) {
    engine::Engine engine = engine::Engine::create();
    engine.rate = rate;
    {
        // What a device opened at another rate does: the output rate and the rate-bound
        // per-deck processing follow it.
        std::lock_guard lock(engine.mixer->lock);
        engine::Mixer& mixer = engine.mixer->mixer;
        mixer.rate = static_cast<float>(rate);
        for (engine::Deck& deck : mixer.decks) {
            engine::set_eq(deck, {0.0f, 0.0f, 0.0f}, mixer.rate);
            engine::analyzers(deck, mixer.rate);
        }
    }
    engine.send(engine::Cmd::Load{0, sine_track(rate, RECORDED_SECONDS + 1.0)});
    engine.send(engine::Cmd::Crossfader{0.0f});
    engine.send(engine::Cmd::Master{1.0f});
    engine.send(engine::Cmd::Play{0, true});
    return engine;
}

void render_block(engine::Engine& engine, std::vector<float>& out) {
    std::lock_guard lock(engine.mixer->lock);
    engine.mixer->mixer.render(out.data(), out.size(), 2);
}

struct Recorded {
    std::filesystem::path path;
    std::vector<float> master;  // every master frame rendered while attached
    std::uint64_t lost = 0;
    std::chrono::steady_clock::duration stop_took{};
};

// Attaches a new recording, renders RECORDED_SECONDS in device-sized blocks (faster
// than real time, pausing now and then so the writer drains as it would behind a
// device), detaches, lets one more render apply the detach, then finishes.
std::expected<Recorded, std::string> record(engine::Engine& engine, const std::filesystem::path& folder,
                                            Format format) {
    auto started = recorder::Recording::start(folder, format, engine.rate);
    if (!started) return std::unexpected(started.error());
    engine.send(engine::Cmd::AttachRecorder{std::move(started->producer), started->dropped});

    Recorded recorded;
    const auto blocks = static_cast<std::size_t>(RECORDED_SECONDS * engine.rate / BLOCK_FRAMES);
    std::vector<float> out(2 * BLOCK_FRAMES);
    for (std::size_t b = 0; b < blocks; ++b) {
        render_block(engine, out);
        recorded.master.insert(recorded.master.end(), out.begin(), out.end());
        if (b % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.send(engine::Cmd::DetachRecorder{});
    render_block(engine, out);  // applies the detach before mixing: this block is not recorded

    recorded.lost = started->dropped->load();
    // The writer must end because the render let go of the ring, not because the
    // wait for that ran out: a generous bound, far above the time a stop takes.
    const auto stopping = std::chrono::steady_clock::now();
    auto path = std::move(started->recording).finish(STOP_WAIT);
    recorded.stop_took = std::chrono::steady_clock::now() - stopping;
    if (!path) return std::unexpected(path.error());
    recorded.path = path->path;
    return recorded;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Frequency of the left channel over `frames` frames from `first`, from the first and
// last rising zero crossings (placed by linear interpolation) and the periods between.
double frequency(const std::vector<float>& s, std::size_t first, std::size_t frames, std::uint32_t rate) {
    double first_at = -1, last_at = -1;
    int periods = -1;
    for (std::size_t i = first + 1; i < first + frames; ++i) {
        const double a = s[2 * (i - 1)], b = s[2 * i];
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first_at < 0) first_at = at;
            last_at = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * static_cast<double>(rate) / (last_at - first_at) : 0.0;
}

TEST(RenderRecording, SineFromADeckRecordedAtTheRightLevelLengthAndRate) {
    for (const auto& row : test_recorder::EVERY_FORMAT_AT_EACH_RATE) {
        SCOPED_TRACE(fmt::format("{} with the engine at {} Hz", recorder::label(row.format), row.engine_rate));
        recorder_test::TempDir dir;
        engine::Engine engine = playing_engine(row.engine_rate);
        auto recorded = record(engine, dir.path(), row.format);
        ASSERT_TRUE(recorded) << recorded.error();
        EXPECT_EQ(recorded->lost, 0u);
        EXPECT_LT(recorded->stop_took, STOP_WAIT / 2);

        const std::size_t rendered_frames = recorded->master.size() / 2;
        ASSERT_EQ(rendered_frames,
                  static_cast<std::size_t>(RECORDED_SECONDS * row.engine_rate / BLOCK_FRAMES) * BLOCK_FRAMES);
        // The render played the deck as asked: the sine, unclipped, on both sides.
        EXPECT_NEAR(rms(recorded->master, 0, row.engine_rate, row.engine_rate), LEFT_AMPLITUDE / std::sqrt(2.0),
                    1e-3);
        EXPECT_NEAR(frequency(recorded->master, row.engine_rate, row.engine_rate, row.engine_rate), SINE_HZ, 0.05);

        auto loaded = analysis::load_with(recorded->path, analysis::Known{});
        ASSERT_TRUE(loaded) << loaded.error();
        const analysis::TrackAudio& audio = *loaded->audio;
        const std::uint32_t k = recorder::file_rate(row.format);
        ASSERT_EQ(audio.rate, k);
        ASSERT_EQ(audio.samples.size(), 2 * audio.frames);
        const double step = static_cast<double>(row.engine_rate) / k;
        const double expected_frames = static_cast<double>(rendered_frames) / step;

        if (row.format == Format::Mp3) {
            // The encoder's delay and the padding of its last frame come on top.
            EXPECT_GE(static_cast<double>(audio.frames), expected_frames);
            EXPECT_LE(static_cast<double>(audio.frames), expected_frames + 24.0 / step + 1105 + 2 * 1152);
            // The sound itself lasts as long as what was rendered.
            std::size_t first_loud = audio.frames, last_loud = 0;
            for (std::size_t i = 0; i < audio.frames; ++i) {
                if (std::abs(audio.samples[2 * i]) > 0.05f) {
                    first_loud = std::min(first_loud, i);
                    last_loud = i;
                }
            }
            ASSERT_LT(first_loud, last_loud);
            EXPECT_NEAR(static_cast<double>(last_loud - first_loud), expected_frames, 30.0);
        } else if (step == 1.0) {
            // Same rate: the render's master pair, bit for bit, and nothing else.
            EXPECT_EQ(audio.frames, rendered_frames);
            std::string why;
            auto wav = recorder_test::read_wav(recorded->path, &why);
            ASSERT_TRUE(wav) << why;
            EXPECT_EQ(wav->rate, k);
            EXPECT_EQ(wav->data_size, wav->samples.size() * 3);
            ASSERT_EQ(wav->samples.size(), recorded->master.size());
            for (std::size_t i = 0; i < wav->samples.size(); ++i)
                ASSERT_EQ(wav->samples[i], recorder::to_int24(recorded->master[i])) << "sample " << i;
        } else {
            // The converter's flush adds at most its 24 held-back input frames.
            EXPECT_GE(static_cast<double>(audio.frames), expected_frames - 1);
            EXPECT_LE(static_cast<double>(audio.frames), expected_frames + 24.0 / step + 2);
        }

        // One second from the middle of the file: level, frequency and sides in place.
        ASSERT_GE(audio.frames, 2 * std::size_t{k});
        const std::size_t first = k, frames = k;
        EXPECT_NEAR(db(rms(audio.samples, 0, first, frames) / (LEFT_AMPLITUDE / std::sqrt(2.0))), 0.0, 0.1);
        EXPECT_NEAR(db(rms(audio.samples, 1, first, frames) / (-RIGHT_AMPLITUDE / std::sqrt(2.0))), 0.0, 0.1);
        EXPECT_NEAR(frequency(audio.samples, first, frames, k), SINE_HZ, 0.05);
        double left_right = 0;
        for (std::size_t i = first; i < first + frames; ++i)
            left_right += double(audio.samples[2 * i]) * audio.samples[2 * i + 1];
        EXPECT_LT(left_right, 0.0) << "left and right exchanged or mixed";
    }
}

}  // namespace
