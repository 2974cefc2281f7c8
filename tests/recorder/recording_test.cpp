#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "fake_render.h"
#include "format_rows.h"
#include "measure.h"
#include "recorder/naming.h"
#include "recorder/recording.h"
#include "recorder/wav_sink.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using recorder::Format;
using recorder::Recording;
using recorder_test::rms;

// Whether `name` reads "Quenzo YYYY-MM-DD HHhMMmSS{suffix}" (digits where the template has letters).
bool matches_name(const std::string& name, const std::string& suffix) {
    const std::string shape = "Quenzo dddd-dd-dd ddhddmdd";
    if (name.size() != shape.size() + suffix.size() || name.substr(shape.size()) != suffix) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i]) return false;
    }
    return true;
}

// Decodes an MP3 with the ffmpeg tool to interleaved stereo floats at 44.1 kHz.
std::vector<float> decode_mp3(const std::filesystem::path& mp3, const std::filesystem::path& work) {
    auto raw = work / "decoded.f32";
    auto command = fmt::format("ffmpeg -v error -y -i '{}' -f f32le -ac 2 -ar 44100 '{}'", mp3.string(), raw.string());
    if (std::system(command.c_str()) != 0) return {};
    auto bytes = recorder_test::read_bytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Upward zero crossings of the left channel over `frames` frames from `first`.
int rising_crossings(const std::vector<float>& s, std::size_t first, std::size_t frames) {
    int n = 0;
    for (std::size_t i = first + 1; i < first + frames; ++i) n += s[2 * (i - 1)] < 0 && s[2 * i] >= 0;
    return n;
}

// Starts a recording, plays `seconds` of a 0.5 1 kHz sine into it the way the
// render does, detaches and finishes.
struct Played {
    std::filesystem::path path;
    std::vector<float> pushed;
    std::uint64_t lost = 0;
};

std::expected<Played, std::string> record_sine(const std::filesystem::path& folder, Format format,
                                               std::uint32_t rate, double seconds) {
    auto started = Recording::start(folder, format, rate);
    if (!started) return std::unexpected(started.error());
    Played played;
    played.pushed = recorder_test::stereo_sine(rate, 1000.0, 0.5, static_cast<std::size_t>(seconds * rate));
    std::thread render([&] {
        const std::size_t frames = played.pushed.size() / 2;
        for (std::size_t at = 0; at < frames; at += 512) {
            recorder_test::render_push(started->producer, *started->dropped, played.pushed.data() + 2 * at,
                                       std::min<std::size_t>(512, frames - at));
        }
        started->producer.reset();  // the render applying the detach
    });
    render.join();
    played.lost = started->dropped->load();
    auto finished = std::move(started->recording).finish();
    if (!finished) return std::unexpected(finished.error());
    played.path = *finished;
    return played;
}

TEST(Recording, SineRecordedEndToEndAtTheRightLevelAndLength) {
    const double seconds = 3.0;
    const double sine_rms = 0.5 / std::sqrt(2.0);
    for (const auto& row : test_recorder::EVERY_FORMAT_AT_EACH_RATE) {
        SCOPED_TRACE(fmt::format("{} from {} Hz", recorder::label(row.format), row.engine_rate));
        recorder_test::TempDir dir;
        auto played = record_sine(dir.path() / "rec", row.format, row.engine_rate, seconds);
        ASSERT_TRUE(played) << played.error();
        EXPECT_EQ(played->lost, 0u);
        EXPECT_EQ(played->path.parent_path(), dir.path() / "rec");
        const std::uint32_t k = recorder::file_rate(row.format);
        const double expected_frames = seconds * k;

        std::vector<float> samples;
        if (row.format == Format::Mp3) {
            samples = decode_mp3(played->path, dir.path());
            // LAME's encoder delay and the padding of the last frames come on top.
            ASSERT_GE(samples.size() / 2, expected_frames);
            ASSERT_LE(samples.size() / 2, expected_frames + 1105 + 3 * 1152);
            // The sound lasts as long as what was played: the encoder's last frames are kept.
            std::size_t first_loud = samples.size(), last_loud = 0;
            for (std::size_t i = 0; i < samples.size() / 2; ++i) {
                if (std::abs(samples[2 * i]) > 0.05f) {
                    first_loud = std::min(first_loud, i);
                    last_loud = i;
                }
            }
            EXPECT_NEAR(static_cast<double>(last_loud - first_loud), expected_frames, 30.0);
        } else {
            std::string why;
            auto wav = recorder_test::read_wav(played->path, &why);
            ASSERT_TRUE(wav) << why;
            EXPECT_EQ(wav->rate, k);
            EXPECT_EQ(wav->data_size, wav->samples.size() * 3);
            EXPECT_EQ(wav->riff_size, wav->data_size + 36);
            if (k == row.engine_rate) {
                // Same rate: exactly the pushed samples, no silence added.
                ASSERT_EQ(wav->samples.size(), played->pushed.size());
                for (std::size_t i = 0; i < played->pushed.size(); ++i)
                    ASSERT_EQ(wav->samples[i], recorder::to_int24(played->pushed[i])) << i;
            } else {
                const double step = static_cast<double>(row.engine_rate) / k;
                EXPECT_GE(wav->frames(), expected_frames - 1);
                EXPECT_LE(wav->frames(), expected_frames + 24.0 / step + 2);
            }
            for (std::size_t i = 0; i < wav->samples.size(); ++i) samples.push_back(wav->sample(i));
        }
        // One second from the middle: level, frequency and channels in place.
        const std::size_t first = k, frames = k;
        EXPECT_NEAR(20 * std::log10(rms(samples, 0, first, frames) / sine_rms), 0.0, 0.1);
        EXPECT_NEAR(20 * std::log10(rms(samples, 1, first, frames) / sine_rms), 0.0, 0.1);
        EXPECT_NEAR(rising_crossings(samples, first, frames), 1000, 1);
        double left_right = 0;
        for (std::size_t i = first; i < first + frames; ++i) left_right += samples[2 * i] * samples[2 * i + 1];
        EXPECT_LT(left_right, 0.0) << "left and right exchanged or mixed";
    }
}

TEST(Recording, NamesTheFileFromLocalTimeInANewNestedFolder) {
    recorder_test::TempDir dir;
    auto folder = dir.path() / "a" / "b";
    auto started = Recording::start(folder, Format::Mp3, 44100);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->dropped, started->recording.dropped);
    started->producer.reset();
    auto path = std::move(started->recording).finish();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->parent_path(), folder);
    EXPECT_TRUE(matches_name(path->filename().string(), ".mp3")) << path->filename();
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(Recording, RingHoldsFourSecondsOfStereoAtTheEngineRate) {
    for (std::uint32_t rate : {44100u, 48000u}) {
        recorder_test::TempDir dir;
        auto started = Recording::start(dir.path(), Format::Wav48, rate);
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(started->producer.empty_slots(), 8u * rate);
        EXPECT_EQ(started->dropped->load(), 0u);
        started->producer.reset();
        ASSERT_TRUE(std::move(started->recording).finish());
    }
}

TEST(Recording, FolderOrFileThatCannotBeCreated) {
    recorder_test::TempDir dir;
    std::ofstream(dir.path() / "plain") << "x";
    auto blocked = Recording::start(dir.path() / "plain" / "sub", Format::Wav44, 44100);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "dossier d'enregistrement : Not a directory");

    // /proc exists but takes no new file, even for root.
    auto no_file = Recording::start("/proc", Format::Wav44, 44100);
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error(), "fichier : No such file or directory");
}

TEST(Recording, TwoRecordingsInTheSameSecondKeepBothFiles) {
    recorder_test::TempDir dir;
    // The names of this second and the next few are taken already (a loaded machine
    // may let the three starts below cross a second or two).
    const auto now = recorder::local_seconds(std::chrono::system_clock::now());
    std::vector<std::filesystem::path> taken;
    for (std::int64_t s = now; s < now + 5; ++s) {
        taken.push_back(dir.path() / recorder::recording_file_name(s, Format::Wav44));
        std::ofstream(taken.back()) << "earlier";
    }
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 3; ++i) {
        auto started = Recording::start(dir.path(), Format::Wav44, 44100);
        ASSERT_TRUE(started) << started.error();
        started->producer.reset();
        auto path = std::move(started->recording).finish();
        ASSERT_TRUE(path) << path.error();
        paths.push_back(*path);
    }
    for (const auto& p : taken) {
        std::ifstream in(p);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "earlier") << p;
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) {
        const auto name = p.filename().string();
        EXPECT_TRUE(matches_name(name, " (2).wav") || matches_name(name, " (3).wav") || matches_name(name, " (4).wav"))
            << name;
        EXPECT_TRUE(recorder_test::read_wav(p));
    }
}

TEST(Recording, StopsWithinABoundWhenTheRenderNeverLetsGo) {
    recorder_test::TempDir dir;
    auto started = Recording::start(dir.path(), Format::Wav44, 44100);
    ASSERT_TRUE(started) << started.error();
    auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, 44100);
    recorder_test::render_push(started->producer, *started->dropped, sine.data(), 44100);
    // The producer stays held: the output device stopped calling the render.
    auto stopping = std::async(std::launch::async, [&] {
        return std::move(started->recording).finish(std::chrono::milliseconds(200));
    });
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto path = stopping.get();
    ASSERT_TRUE(path) << path.error();
    auto wav = recorder_test::read_wav(*path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), 44100u);
    EXPECT_EQ(wav->data_size, 44100u * 6);
    // The render can see that nobody reads the ring anymore and drop it.
    EXPECT_TRUE(started->producer.consumer_gone());
}

TEST(Recording, DroppedUnfinishedStillFinishesTheFile) {
    recorder_test::TempDir dir;
    auto started = Recording::start(dir.path(), Format::Wav48, 48000);
    ASSERT_TRUE(started) << started.error();
    auto sine = recorder_test::stereo_sine(48000, 1000.0, 0.5, 4800);
    recorder_test::render_push(started->producer, *started->dropped, sine.data(), 4800);
    const auto path = started->recording.path;
    {
        // The producer is still held while the recording goes away.
        Recording dropped = std::move(started->recording);
    }
    auto wav = recorder_test::read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), 4800u);
    EXPECT_EQ(wav->data_size, 4800u * 6);
    EXPECT_EQ(wav->riff_size, 4800u * 6 + 36);
}

TEST(Recording, EveryFrameIsWrittenOrCountedLost) {
    recorder_test::TempDir dir;
    auto started = Recording::start(dir.path(), Format::Wav44, 44100);
    ASSERT_TRUE(started) << started.error();
    // Ten seconds pushed at once into a ring of four: what the writer could not take
    // in time is counted, the rest is in the file.
    const std::size_t frames = 10 * 44100;
    auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, frames);
    recorder_test::render_push(started->producer, *started->dropped, sine.data(), frames);
    started->producer.reset();
    const std::uint64_t lost = started->dropped->load();
    auto path = std::move(started->recording).finish();
    ASSERT_TRUE(path) << path.error();
    auto wav = recorder_test::read_wav(*path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames() + lost, frames);
}

TEST(Recording, FinishReportsWhatTheWriterThreadEndedWith) {
    using Result = std::expected<void, std::string>;
    struct Row {
        const char* what;
        std::function<Result()> body;
        std::expected<std::filesystem::path, std::string> expected;
    };
    const std::filesystem::path path = "/music/Quenzo 2025-03-07 21h05m09.wav";
    const Row rows[] = {
        {"success", [] { return Result{}; }, path},
        {"message", [] { return Result(std::unexpected(std::string("écriture : Input/output error"))); },
         std::unexpected(std::string("écriture : Input/output error"))},
        {"thrown", []() -> Result { throw std::bad_alloc(); },
         std::unexpected(std::string("le fil d'écriture s'est arrêté"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Recording recording;
        recording.path = path;
        recording.dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
        std::weak_ptr<std::atomic<std::uint64_t>> counter = recording.dropped;
        recording.writer = std::async(std::launch::async, row.body);
        EXPECT_EQ(std::move(recording).finish(), row.expected);
        EXPECT_TRUE(counter.expired()) << "the counter is released";
    }
    // A recording whose thread is gone already (moved out) reports the thread as stopped.
    Recording empty;
    EXPECT_EQ(std::move(empty).finish(), std::unexpected(std::string("le fil d'écriture s'est arrêté")));
}

// In a child process: a file size limit of 64 KiB stands for a full disk.
int record_past_a_file_size_limit() {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    recorder_test::TempDir dir;
    auto played = record_sine(dir.path(), Format::Wav44, 44100, 1.0);
    if (played) return 3;
    if (played.error() != "écriture : File too large") {
        std::fprintf(stderr, "message: %s\n", played.error().c_str());
        return 4;
    }
    // What was written stays, with 0 in both size fields.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        auto b = recorder_test::read_bytes(entry.path());
        if (b.size() < 44 || b.size() > 64 * 1024) return 5;
        if (recorder_test::u32_at(b, 4) != 0 || recorder_test::u32_at(b, 40) != 0) return 6;
    }
    return 0;
}

TEST(RecordingDeathTest, FullDiskReportsTheWriteError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(record_past_a_file_size_limit()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
