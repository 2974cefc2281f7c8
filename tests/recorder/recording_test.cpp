/*
 * Exercises Recording end to end: start creates the folder and file and hands back a ring producer
 * and a shared drop counter, a render-like thread pushes stereo frames, resetting the producer
 * ends the input, and finish returns a Kept result or an error text. Helpers build sine input,
 * decode MP3 through the ffmpeg command-line tool, and check the shape of file names. The
 * disk-full cases run in child processes because they lower RLIMIT_FSIZE for the whole process.
 * Other cases remove, replace or rename the folder during a recording and check where the mix ends
 * up and what is reported.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "config/temp_home.h"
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
    // 'd' marks a digit position and every other character must match exactly; with the suffix "
    // (2).wav" a name must be 26 + 8 = 34 characters long.
    const std::string shape = "Quenzo dddd-dd-dd ddhddmdd";
    // The length check comes first, so substr cannot throw and every index below lies inside name.
    if (name.size() != shape.size() + suffix.size() || name.substr(shape.size()) != suffix) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast to unsigned char keeps isdigit defined for bytes above 127.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i]) return false;
    }
    return true;
}

// Decodes an MP3 with the ffmpeg tool to interleaved stereo floats at 44.1 kHz.
std::vector<float> decode_mp3(const std::filesystem::path& mp3, const std::filesystem::path& work) {
    auto raw = work / "decoded.f32";
    // Raw little-endian 32-bit float, two channels at 44.1 kHz whatever the file's own rate; the
    // paths are single-quoted because recording names contain spaces.
    auto command = fmt::format("ffmpeg -v error -y -i '{}' -f f32le -ac 2 -ar 44100 '{}'", mp3.string(), raw.string());
    // A failing command yields an empty vector, which the callers' size checks then reject.
    if (std::system(command.c_str()) != 0) return {};
    auto bytes = recorder_test::read_bytes(raw);
    // Integer division drops any trailing bytes that do not make a whole float; memcpy copies the
    // bytes without reinterpreting the char buffer.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Upward zero crossings of the left channel over `frames` frames from `first`.
int rising_crossings(const std::vector<float>& s, std::size_t first, std::size_t frames) {
    int n = 0;
    // Left samples sit at even indices; a step from negative to non-negative counts once, so one
    // second of a 1 kHz sine gives about 1000.
    for (std::size_t i = first + 1; i < first + frames; ++i) n += s[2 * (i - 1)] < 0 && s[2 * i] >= 0;
    return n;
}

// Starts a recording, plays `seconds` of a 0.5 1 kHz sine into it the way the
// render does, detaches and finishes.
struct Played {
    std::filesystem::path path;
    std::vector<float> pushed;
    // Value of the drop counter once the render thread has finished, i.e. frames that did not fit
    // in the ring.
    std::uint64_t lost = 0;
};

// Pushes from a separate thread in blocks of 512 frames, with a shorter last block: 3 s at 44100
// Hz is 132300 frames, which makes 258 full blocks and one of 204. render_push adds to the shared
// counter whatever does not fit.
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
    // Joining before the counter is read makes sure every push has already been counted.
    render.join();
    played.lost = started->dropped->load();
    // finish consumes the Recording, so started->recording must not be used afterwards.
    auto finished = std::move(started->recording).finish();
    if (!finished) return std::unexpected(finished.error());
    played.path = finished->path;
    return played;
}

TEST(Recording, SineRecordedEndToEndAtTheRightLevelAndLength) {
    const double seconds = 3.0;
    // RMS of a sine with peak 0.5 is 0.5/√2 ≈ 0.354; the level checks below measure in dB against
    // it.
    const double sine_rms = 0.5 / std::sqrt(2.0);
    for (const auto& row : test_recorder::EVERY_FORMAT_AT_EACH_RATE) {
        SCOPED_TRACE(fmt::format("{} from {} Hz", recorder::label(row.format), row.engine_rate));
        recorder_test::TempDir dir;
        auto played = record_sine(dir.path() / "rec", row.format, row.engine_rate, seconds);
        ASSERT_TRUE(played) << played.error();
        EXPECT_EQ(played->lost, 0u);
        EXPECT_EQ(played->path.parent_path(), dir.path() / "rec");
        // The file rate depends only on the format, so it can differ from the engine rate, in
        // which case the audio is resampled.
        const std::uint32_t k = recorder::file_rate(row.format);
        const double expected_frames = seconds * k;

        std::vector<float> samples;
        if (row.format == Format::Mp3) {
            samples = decode_mp3(played->path, dir.path());
            // LAME's encoder delay and the padding of the last frames come on top.
            ASSERT_GE(samples.size() / 2, expected_frames);
            // For 3 s at 44.1 kHz the bound is 132300 + 1105 + 3456 = 136861 frames.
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
            // Samples are 24-bit, 3 bytes each, and the RIFF size counts the 36 header bytes after
            // the RIFF size field plus the data.
            EXPECT_EQ(wav->data_size, wav->samples.size() * 3);
            EXPECT_EQ(wav->riff_size, wav->data_size + 36);
            if (k == row.engine_rate) {
                // Same rate: exactly the pushed samples, no silence added.
                ASSERT_EQ(wav->samples.size(), played->pushed.size());
                for (std::size_t i = 0; i < played->pushed.size(); ++i)
                    ASSERT_EQ(wav->samples[i], recorder::to_int24(played->pushed[i])) << i;
            } else {
                // Going from 44100 Hz to 48000 Hz the step is 0.91875, so the upper slack is 24 /
                // 0.91875 + 2 ≈ 28 frames above 144000.
                const double step = static_cast<double>(row.engine_rate) / k;
                EXPECT_GE(wav->frames(), expected_frames - 1);
                EXPECT_LE(wav->frames(), expected_frames + 24.0 / step + 2);
            }
            for (std::size_t i = 0; i < wav->samples.size(); ++i) samples.push_back(wav->sample(i));
        }
        // One second from the middle: level, frequency and channels in place.
        const std::size_t first = k, frames = k;
        // Within 0.1 dB of the sine's RMS on each channel.
        EXPECT_NEAR(20 * std::log10(rms(samples, 0, first, frames) / sine_rms), 0.0, 0.1);
        EXPECT_NEAR(20 * std::log10(rms(samples, 1, first, frames) / sine_rms), 0.0, 0.1);
        EXPECT_NEAR(rising_crossings(samples, first, frames), 1000, 1);
        double left_right = 0;
        // The expectation of a negative sum relies on the input's two channels being of opposite
        // polarity.
        for (std::size_t i = first; i < first + frames; ++i) left_right += samples[2 * i] * samples[2 * i + 1];
        EXPECT_LT(left_right, 0.0) << "left and right exchanged or mixed";
    }
}

// The two nested folders do not exist beforehand, so start creates them.
TEST(Recording, NamesTheFileFromLocalTimeInANewNestedFolder) {
    recorder_test::TempDir dir;
    auto folder = dir.path() / "a" / "b";
    auto started = Recording::start(folder, Format::Mp3, 44100);
    ASSERT_TRUE(started) << started.error();
    // The handle and the recording share a single counter object.
    EXPECT_EQ(started->dropped, started->recording.dropped);
    // Releasing the producer before any push still gives a finished file, with nothing marked as
    // stopped or rescued.
    started->producer.reset();
    auto kept = std::move(started->recording).finish();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_FALSE(kept->rescued);
    EXPECT_FALSE(kept->stopped);
    EXPECT_EQ(kept->path.parent_path(), folder);
    EXPECT_TRUE(matches_name(kept->path.filename().string(), ".mp3")) << kept->path.filename();
    EXPECT_TRUE(std::filesystem::is_regular_file(kept->path));
}

TEST(Recording, RingHoldsFourSecondsOfStereoAtTheEngineRate) {
    for (std::uint32_t rate : {44100u, 48000u}) {
        recorder_test::TempDir dir;
        auto started = Recording::start(dir.path(), Format::Wav48, rate);
        ASSERT_TRUE(started) << started.error();
        // 8 × rate float slots: two channels for four seconds, e.g. 352800 at 44100 Hz.
        EXPECT_EQ(started->producer.empty_slots(), 8u * rate);
        EXPECT_EQ(started->dropped->load(), 0u);
        started->producer.reset();
        ASSERT_TRUE(std::move(started->recording).finish());
    }
}

// A folder below a regular file can never be created.
TEST(Recording, FolderOrFileThatCannotBeCreated) {
    recorder_test::TempDir dir;
    std::ofstream(dir.path() / "plain") << "x";
    auto blocked = Recording::start(dir.path() / "plain" / "sub", Format::Wav44, 44100);
    ASSERT_FALSE(blocked);
    // Error texts are compared verbatim; the part before the colon names the step that failed.
    EXPECT_EQ(blocked.error(), "dossier d'enregistrement : dossier introuvable");

    // /proc exists but takes no new file, even for root.
    auto no_file = Recording::start("/proc", Format::Wav44, 44100);
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error(), "fichier : dossier introuvable");
}

// Because the names of five seconds ahead are all taken, every start has to fall back to a copy
// number, and starts within one second must get different numbers.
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
        auto kept = std::move(started->recording).finish();
        ASSERT_TRUE(kept) << kept.error();
        paths.push_back(kept->path);
    }
    // The earlier files must be untouched: a taken name is never overwritten.
    for (const auto& p : taken) {
        std::ifstream in(p);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "earlier") << p;
    }
    std::sort(paths.begin(), paths.end());
    // After sorting, unique returning end means no two starts produced the same path.
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) {
        const auto name = p.filename().string();
        // Only copies 2 to 4 are accepted, since the plain name of each second in the window is
        // taken.
        EXPECT_TRUE(matches_name(name, " (2).wav") || matches_name(name, " (3).wav") || matches_name(name, " (4).wav"))
            << name;
        EXPECT_TRUE(recorder_test::read_wav(p));
    }
}

// finish gets a 200 ms bound while the producer is never released; the 20 s wait turns a stop that
// ignores its bound into a failed assertion.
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
    auto kept = stopping.get();
    ASSERT_TRUE(kept) << kept.error();
    auto wav = recorder_test::read_wav(kept->path);
    ASSERT_TRUE(wav);
    // Every frame pushed before the stop is written: 44100 frames of 2 × 3 bytes.
    EXPECT_EQ(wav->frames(), 44100u);
    EXPECT_EQ(wav->data_size, 44100u * 6);
    // The render can see that nobody reads the ring anymore and drop it.
    EXPECT_TRUE(started->producer.consumer_gone());
}

// Destroying a Recording without finish must still complete the header: 4800 × 6 = 28800 data
// bytes and a RIFF size of 28836.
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

// The Recording is built by hand so that no writer drains the ring during the push: 10 s go into 4
// s of room, leaving 6 × 44100 = 264600 frames counted as lost.
TEST(Recording, EveryFrameIsWrittenOrCountedLost) {
    recorder_test::TempDir dir;
    // A recording whose writer falls behind: ten seconds pushed into the ring of four seconds
    // before its writer thread takes any, so that six of them cannot fit, however fast it drains.
    constexpr std::uint32_t rate = 44100;
    auto [producer, consumer] = platform::spsc_ring(8 * rate);
    Recording recording;
    recording.path = dir.path() / "mix.wav";
    recording.dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    recording.engine_rate = rate;
    const std::size_t frames = 10 * rate;
    auto sine = recorder_test::stereo_sine(rate, 1000.0, 0.5, frames);
    recorder_test::render_push(producer, *recording.dropped, sine.data(), frames);
    producer.reset();
    const std::uint64_t lost = recording.dropped->load();
    EXPECT_EQ(lost, frames - 4 * rate) << "what did not fit is counted";
    // The writer starts only after the push, on the consumer end and a freshly created file.
    recording.writer = std::async(std::launch::async, [file = recorder_test::create(recording.path),
                                                       ring = std::move(consumer)]() mutable {
        return recorder::write_loop(std::move(file), std::move(ring), Format::Wav44, rate);
    });
    const auto path = recording.path;
    auto kept = std::move(recording).finish();
    ASSERT_TRUE(kept) << kept.error();
    auto wav = recorder_test::read_wav(path);
    ASSERT_TRUE(wav);
    // Written plus lost equals pushed: 176400 + 264600 = 441000.
    EXPECT_EQ(wav->frames() + lost, frames) << "the rest is in the file";
    // A sparse check every 997 samples; since the ring keeps the first four seconds, the file
    // matches the start of the sine.
    for (std::size_t i = 0; i < std::min(wav->samples.size(), sine.size()); i += 997)
        ASSERT_EQ(wav->samples[i], recorder::to_int24(sine[i])) << "sample " << i << ": the first four seconds";
    // 264600 / 44100 gives 6.0 s reported as lost.
    EXPECT_DOUBLE_EQ(kept->lost_seconds, static_cast<double>(lost) / rate) << "the stop says what was lost";
}

// A value from the writer passes through as it is, an error text passes through unchanged, and an
// exception becomes a fixed message.
TEST(Recording, FinishReportsWhatTheWriterThreadEndedWith) {
    using Result = std::expected<recorder::Kept, std::string>;
    struct Row {
        const char* what;
        std::function<Result()> body;
        std::expected<std::filesystem::path, std::string> expected;
    };
    const std::filesystem::path path = "/music/Quenzo 2025-03-07 21h05m09.wav";
    const Row rows[] = {
        {"success", [&] { return Result(recorder::Kept{path, false, std::nullopt}); }, path},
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
        // The weak_ptr expiring shows that finish let go of the last owner of the counter.
        std::weak_ptr<std::atomic<std::uint64_t>> counter = recording.dropped;
        recording.writer = std::async(std::launch::async, row.body);
        auto kept = std::move(recording).finish();
        ASSERT_EQ(kept.has_value(), row.expected.has_value());
        if (kept) EXPECT_EQ(kept->path, *row.expected);
        else EXPECT_EQ(kept.error(), row.expected.error());
        EXPECT_TRUE(counter.expired()) << "the counter is released";
    }
    // A recording whose thread is gone already (moved out) reports the thread as stopped.
    Recording empty;
    EXPECT_EQ(std::move(empty).finish(), std::unexpected(std::string("le fil d'écriture s'est arrêté")));
}

// Pushes `frames` frames the way a render would if the ring never filled: waits for room
// instead of counting losses. Stops early once the writer has let go of the ring.
void push_paced(platform::RingProducer& ring, const float* frames, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
        if (ring.consumer_gone()) return;
        if (ring.empty_slots() < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ring.push(frames[2 * i]);
        ring.push(frames[2 * i + 1]);
        ++i;
    }
}

// A file-size limit stands for a full disk: RLIMIT_FSIZE with SIGXFSZ ignored makes every
// write past the limit fail with EFBIG after a short write up to it.
constexpr std::size_t SIZE_LIMIT = 256 * 1024;  // 0.99 s of WAV at 44.1 kHz, 6.5 s of MP3

// In a child process (the limit stays there): records 8 s of sine past the limit, then
// checks what the file read back holds. Returns 0 when all is well, else the failed step.
int record_past_a_file_size_limit(Format format, std::uint32_t rate) {
    // With SIGXFSZ ignored, writing past the limit returns EFBIG instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // Return code 2 means the limit could not be lowered; the hard limit must allow at least
    // SIZE_LIMIT.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max < SIZE_LIMIT) return 2;
    // Keeps the previous soft limit so it can be put back before the checks.
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = SIZE_LIMIT;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    recorder_test::TempDir dir;
    {
        // The limit really stands for a full disk: a write across it stops at it, the next fails.
        std::vector<char> probe(SIZE_LIMIT + 100, 'x');
        // Checks the kernel behaves as assumed: a write across the limit stops at exactly
        // SIZE_LIMIT bytes, and the next write fails with EFBIG.
        int fd = ::open((dir.path() / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, probe.data(), probe.size()) != static_cast<ssize_t>(SIZE_LIMIT)) return 3;
        if (::write(fd, probe.data(), 1) != -1 || errno != EFBIG) return 4;
        ::close(fd);
        std::filesystem::remove(dir.path() / "probe");
    }

    auto started = Recording::start(dir.path(), format, rate);
    if (!started) return 5;
    const auto sine = recorder_test::stereo_sine(rate, 1000.0, 0.5, 8 * rate);
    // 8 s of sine is far past the limit for each format, so the writer must run into it.
    push_paced(started->producer, sine.data(), sine.size() / 2);
    // The writer stops on its own once the limit is reached.
    for (int i = 0; i < 1000 && !started->producer.consumer_gone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!started->producer.consumer_gone()) {
        std::fprintf(stderr, "still writing, file at %ju bytes\n",
                     static_cast<std::uintmax_t>(std::filesystem::file_size(started->recording.path)));
        return 6;
    }
    started->producer.reset();
    auto kept = std::move(started->recording).finish();
    if (!kept) {
        std::fprintf(stderr, "nothing kept: %s\n", kept.error().c_str());
        return 7;
    }
    limit.rlim_cur = unlimited;  // the checks below write files of their own
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    // A disk-full stop keeps the file in its folder: no rescue, a DiskFull cause and that exact
    // message.
    if (!kept->stopped || kept->stopped->cause != recorder::StopCause::DiskFull ||
        kept->stopped->message != "écriture : disque plein" || kept->rescued || kept->path.parent_path() != dir.path())
        return 8;
    const double seconds = kept->stopped->seconds;

    if (format == Format::Mp3) {
        // Everything up to the limit stays, and plays for as long as it says.
        if (std::filesystem::file_size(kept->path) != SIZE_LIMIT) return 9;
        auto decoded = decode_mp3(kept->path, dir.path());
        const double played = static_cast<double>(decoded.size() / 2) / 44100.0;
        // The decoded length must be within 0.1 s of 6.55 s, and the reported seconds within 0.1 s
        // of the decoded length.
        if (std::abs(played - SIZE_LIMIT * 8.0 / 320000.0) > 0.1 || std::abs(seconds - played) > 0.1) {
            std::fprintf(stderr, "decoded %f s, said %f s\n", played, seconds);
            return 10;
        }
        return 0;
    }
    // The whole frames that reached the disk, with a header that says so.
    std::string why;
    auto wav = recorder_test::read_wav(kept->path, &why);
    if (!wav) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 11;
    }
    // 262100 / 6 = 43683 whole frames; the 2 bytes of a partial frame must not count in the
    // header's data size of 262098.
    const std::size_t frames = (SIZE_LIMIT - 44) / 6;
    if (wav->frames() != frames || wav->data_size != frames * 6 || wav->riff_size != frames * 6 + 36) {
        std::fprintf(stderr, "frames %zu, data %u, riff %u\n", wav->frames(), wav->data_size, wav->riff_size);
        return 12;
    }
    // Reported seconds are frames over the file rate, e.g. 43683 / 44100 ≈ 0.9905 s.
    if (std::abs(seconds - static_cast<double>(frames) / wav->rate) > 1e-6) return 13;
    // At the same rate the samples must match exactly; after resampling only the level is checked,
    // over half a second starting a quarter second in.
    if (recorder::file_rate(format) == rate) {
        for (std::size_t i = 0; i < wav->samples.size(); ++i)
            if (wav->samples[i] != recorder::to_int24(sine[i])) return 14;
    } else {
        std::vector<float> samples;
        for (std::size_t i = 0; i < wav->samples.size(); ++i) samples.push_back(wav->sample(i));
        const double level = rms(samples, 0, wav->rate / 4, wav->rate / 2) / (0.5 / std::sqrt(2.0));
        if (std::abs(20 * std::log10(level)) > 0.1) return 15;
    }
    return 0;
}

TEST(RecordingDeathTest, FullDiskKeepsWhatReachedTheDiskReadable) {
    // The threadsafe style runs the child as a fresh run of the test binary, so the lowered limit
    // and the recording's threads live only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test_recorder::FormatAtRate rows[] = {
        {Format::Wav44, 44100}, {Format::Wav48, 44100}, {Format::Mp3, 44100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(recorder::label(row.format));
        // The child exits with the step code, and only 0 passes.
        EXPECT_EXIT(std::exit(record_past_a_file_size_limit(row.format, row.engine_rate)),
                    ::testing::ExitedWithCode(0), "");
    }
}

// In a child process (the limit stays there): a disk with `room` bytes left when the recording
// starts, too few for one sample. Returns 0 when the recording ends with the write error and no
// file is left behind, else the failed step.
int record_on_a_disk_full_from_the_start(Format format, rlim_t room) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max < room) return 2;
    limit.rlim_cur = room;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    recorder_test::TempDir dir;
    // start is expected to succeed even without room; the failure only shows in finish.
    auto started = Recording::start(dir.path(), format, 44100);
    if (!started) return 3;
    const auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, 2 * 44100);
    push_paced(started->producer, sine.data(), sine.size() / 2);
    started->producer.reset();
    auto kept = std::move(started->recording).finish();
    // Any kept result is a failure here, because the partial file must be removed rather than
    // reported.
    if (kept) {
        std::fprintf(stderr, "kept %s\n", kept->path.c_str());
        return 4;
    }
    if (kept.error() != "écriture : disque plein") {
        std::fprintf(stderr, "%s\n", kept.error().c_str());
        return 5;
    }
    // Any entry left in the folder fails the check.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::fprintf(stderr, "left behind: %s (%ju bytes)\n", entry.path().filename().c_str(),
                     static_cast<std::uintmax_t>(entry.file_size()));
        return 6;
    }
    return 0;
}

TEST(RecordingDeathTest, DiskFullFromTheStartLeavesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Format format;
        rlim_t room;
    } rows[] = {{Format::Wav44, 0}, {Format::Wav44, 20}, {Format::Wav48, 44}, {Format::Mp3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{}, {} bytes of room", recorder::label(row.format), row.room));
        EXPECT_EXIT(std::exit(record_on_a_disk_full_from_the_start(row.format, row.room)),
                    ::testing::ExitedWithCode(0), "");
    }
}

// Waits up to twenty seconds for `path` to exist.
bool appears(const std::filesystem::path& path) {
    // Polls every 10 ms until the path exists or twenty seconds pass, then checks once more.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
}

TEST(Recording, FolderRemovedWhileRecordingBringsTheMixBack) {
    enum class Gone { Removed, ReplacedByAFile };
    struct Row {
        const char* what;
        Format format;
        Gone gone;
        bool wait_for_it;  // the writer sees the file gone before the recording stops
    };
    const Row rows[] = {
        {"removed, seen while recording", Format::Wav44, Gone::Removed, true},
        {"removed, seen while recording (MP3)", Format::Mp3, Gone::Removed, true},
        {"removed just before the stop", Format::Wav44, Gone::Removed, false},
        {"cannot be made again, seen while recording", Format::Wav44, Gone::ReplacedByAFile, true},
        {"cannot be made again, just before the stop", Format::Wav44, Gone::ReplacedByAFile, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A home of its own gives the fallback folder a known place below it.
        testing_support::OwnHome home;
        const auto folder = home.path() / "sets";
        auto started = Recording::start(folder, row.format, 44100);
        ASSERT_TRUE(started) << started.error();
        const auto created = started->recording.path;
        const auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, 3 * 44100);
        push_paced(started->producer, sine.data(), 44100);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer has written some

        if (row.gone == Gone::ReplacedByAFile) {
            // In one step, so that the writer never sees the folder missing but makeable.
            const auto swap = home.path() / "swap";
            std::ofstream(swap) << "not a folder";
            ASSERT_EQ(::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
            std::filesystem::remove_all(swap);
        } else {
            std::filesystem::remove_all(folder);
        }
        // A removed folder is made again at the same path, while a folder replaced by a file sends
        // the mix to the default folder under home, keeping its file name.
        const auto expected = row.gone == Gone::Removed ? created : home.path() / "Music" / "Quenzo" / created.filename();
        if (row.wait_for_it) {
            ASSERT_TRUE(appears(expected)) << "brought back while recording";
        }
        // The remaining two seconds arrive after the loss, so the final file must hold both parts.
        push_paced(started->producer, sine.data() + 2 * 44100, 2 * 44100);
        started->producer.reset();
        auto kept = std::move(started->recording).finish();
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(kept->path, expected);
        EXPECT_TRUE(kept->rescued);
        EXPECT_FALSE(kept->stopped);

        // The whole mix, at the place reported.
        if (row.format == Format::Mp3) {
            auto samples = decode_mp3(kept->path, home.path());
            EXPECT_GE(samples.size() / 2, 3u * 44100);
            EXPECT_LE(samples.size() / 2, 3u * 44100 + 1105 + 3 * 1152);
        } else {
            auto wav = recorder_test::read_wav(kept->path);
            ASSERT_TRUE(wav);
            // All three seconds are present, so the bytes written before the folder vanished were
            // carried into the new file.
            ASSERT_EQ(wav->samples.size(), sine.size());
            EXPECT_EQ(wav->data_size, sine.size() * 3);
            for (std::size_t i = 0; i < sine.size(); ++i) ASSERT_EQ(wav->samples[i], recorder::to_int24(sine[i])) << i;
        }
    }
}

// With Music a regular file the fallback folder cannot be made, so finish has nowhere to put the
// mix and returns the error text.
TEST(Recording, FolderGoneWithNowhereToKeepTheMixIsNotSaved) {
    testing_support::OwnHome home;
    std::ofstream(home.path() / "Music") << "a file where the default folder should be";
    const auto folder = home.path() / "sets";
    auto started = Recording::start(folder, Format::Wav44, 44100);
    ASSERT_TRUE(started) << started.error();
    const auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, 44100);
    push_paced(started->producer, sine.data(), 44100);
    const auto swap = home.path() / "swap";
    std::ofstream(swap) << "not a folder";
    ASSERT_EQ(::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
    std::filesystem::remove_all(swap);
    started->producer.reset();
    auto kept = std::move(started->recording).finish();
    ASSERT_FALSE(kept) << kept->path;
    EXPECT_EQ(kept.error(), "non sauvegardé, dossier disparu (dossier introuvable)");
}

TEST(Recording, FolderRenamedWhileRecordingIsFollowed) {
    struct Row {
        const char* what;
        Format format;
        bool wait_for_it;  // the writer looks at its file before the recording stops
    };
    const Row rows[] = {
        {"seen while recording", Format::Wav48, true},
        {"seen while recording (MP3)", Format::Mp3, true},
        {"just before the stop", Format::Wav48, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testing_support::OwnHome home;
        const auto folder = home.path() / "sets";
        const auto renamed = home.path() / "sets du samedi";
        auto started = Recording::start(folder, row.format, 48000);
        ASSERT_TRUE(started) << started.error();
        // The file keeps its name inside the folder's new location.
        const auto moved_to = renamed / started->recording.path.filename();
        const auto sine = recorder_test::stereo_sine(48000, 1000.0, 0.5, 3 * 48000);
        push_paced(started->producer, sine.data(), 48000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::filesystem::rename(folder, renamed);
        // In the rows that wait, the pause gives the writer time to notice the rename before more
        // audio arrives.
        if (row.wait_for_it) std::this_thread::sleep_for(2 * recorder::KEEPER_LOOK_EVERY + std::chrono::milliseconds(500));
        push_paced(started->producer, sine.data() + 2 * 48000, 2 * 48000);
        started->producer.reset();
        auto kept = std::move(started->recording).finish();
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(kept->path, moved_to);
        EXPECT_TRUE(kept->moved);
        EXPECT_FALSE(kept->rescued);
        // The writer follows the moved file instead of recreating the old folder, and leaves
        // exactly one file in the new one.
        EXPECT_FALSE(std::filesystem::exists(folder)) << "the old folder is not made again";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(renamed), {}), 1) << "no copy beside it";

        // The whole mix, finished, in the file the user moved.
        if (row.format == Format::Mp3) {
            auto samples = decode_mp3(moved_to, home.path());
            // decode_mp3 always resamples to 44.1 kHz, so the bounds are in 44100-rate frames even
            // though the engine ran at 48 kHz.
            EXPECT_GE(samples.size() / 2, 3u * 44100);
            EXPECT_LE(samples.size() / 2, 3u * 44100 + 1105 + 3 * 1152);
            continue;
        }
        std::string why;
        auto wav = recorder_test::read_wav(moved_to, &why);
        ASSERT_TRUE(wav) << why;
        ASSERT_EQ(wav->samples.size(), sine.size());
        EXPECT_EQ(wav->data_size, sine.size() * 3);
        EXPECT_EQ(wav->riff_size, sine.size() * 3 + 36);
        for (std::size_t i = 0; i < sine.size(); ++i) ASSERT_EQ(wav->samples[i], recorder::to_int24(sine[i])) << i;
    }
}

TEST(Recording, AFileThatCannotBeBroughtBackIsSaidWhileRecording) {
    testing_support::OwnHome home;
    std::ofstream(home.path() / "Music") << "a file where the default folder should be";
    const auto folder = home.path() / "sets";
    auto started = Recording::start(folder, Format::Wav44, 44100);
    ASSERT_TRUE(started) << started.error();
    // rescue must exist right after start, since the interface polls it during the recording.
    ASSERT_TRUE(started->recording.rescue);
    const auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, 44100);
    push_paced(started->producer, sine.data(), 44100);
    EXPECT_FALSE(started->recording.rescue->failure());
    const auto swap = home.path() / "swap";
    std::ofstream(swap) << "not a folder";
    ASSERT_EQ(::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
    std::filesystem::remove_all(swap);

    // The writer is still writing: the interface can already say that the mix is nowhere.
    std::optional<std::string> said;
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !said && std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // failure() can report the lost mix while the writer still holds the ring.
        said = started->recording.rescue->failure();
    }
    ASSERT_TRUE(said) << "the failure is said while recording";
    EXPECT_EQ(*said, "non sauvegardé, dossier disparu (dossier introuvable)");
    EXPECT_FALSE(started->producer.consumer_gone());

    // Room again for a copy: the next attempt brings the mix back and the warning goes.
    std::filesystem::remove(home.path() / "Music");
    for (int i = 0; i < 1500 && started->recording.rescue->failure(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(started->recording.rescue->failure());
    started->producer.reset();
    auto kept = std::move(started->recording).finish();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(kept->rescued);
    EXPECT_EQ(kept->path, home.path() / "Music" / "Quenzo" / kept->path.filename());
    auto wav = recorder_test::read_wav(kept->path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples.size(), sine.size());
}

}  // namespace
