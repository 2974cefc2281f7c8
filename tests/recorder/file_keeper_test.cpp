// A recording whose folder goes away while the render feeds it in real time: the writer brings
// the file back without losing a frame, however slowly the part already written is read back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fake_render.h"
#include "recorder/naming.h"
#include "recorder/wav_sink.h"
#include "recorder/write_loop.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using namespace std::chrono_literals;
using recorder::Format;

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BLOCK_FRAMES = 512;

// A counter: frame k holds 2k / 8388607 on the left and its negative on the right, so that any
// frame lost, repeated or moved shows in the 24-bit file.
std::vector<float> counter(std::size_t frames) {
    std::vector<float> s(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        s[2 * k] = static_cast<float>(2.0 * static_cast<double>(k) / 8388607.0);
        s[2 * k + 1] = -s[2 * k];
    }
    return s;
}

// Plays the render's part in real time: one block of 512 frames every 512 / 44100 s, each
// frame pushed when the ring has room for it, else counted lost.
void feed_in_real_time(platform::RingProducer& ring, std::atomic<std::uint64_t>& lost, const std::vector<float>& frames) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t count = frames.size() / 2;
    for (std::size_t at = 0; at < count; at += BLOCK_FRAMES) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / RATE));
        recorder_test::render_push(ring, lost, frames.data() + 2 * at, std::min(BLOCK_FRAMES, count - at));
    }
}

TEST(FileKeeper, FolderGoneWhileRecordingInRealTimeLosesNoFrameWhenTheCopyIsSlow) {
    struct Row {
        Format format;
    };
    for (const Row row : {Row{Format::Wav44}, Row{Format::Mp3}}) {
        SCOPED_TRACE(recorder::label(row.format));
        recorder_test::TempDir dir;
        const auto folder = dir.path() / "sets";
        std::filesystem::create_directories(folder);
        auto created = recorder::create_new_file(
            folder, [&](int copy) { return recorder::recording_file_name(0, row.format, copy); });
        ASSERT_TRUE(created);
        auto& [file, path] = *created;

        // The part of the file written before its folder went away is read back slowly, as from
        // a disk whose cache no longer holds it: six seconds, more than the ring's four. What
        // was written since comes at once.
        std::atomic<int> slow_reads{0};
        recorder::FilePlace place{path, dir.path() / "fallback",
                                  [&](int from, int to, std::uint64_t begin, std::uint64_t end,
                                      const std::atomic<bool>& cancel) {
                                      if (begin == 0) {
                                          ++slow_reads;
                                          for (int i = 0; i < 60 && !cancel; ++i) std::this_thread::sleep_for(100ms);
                                      }
                                      return recorder::copy_range(from, to, begin, end, cancel);
                                  }};
        auto [producer, consumer] = platform::spsc_ring(8 * RATE);
        std::expected<recorder::Kept, std::string> result;
        std::thread writer([&, file = std::move(file), ring = std::move(consumer)]() mutable {
            result = recorder::write_loop(std::move(file), std::move(ring), row.format, RATE, nullptr,
                                          recorder::system_lame(), &place);
        });

        const std::size_t frames = 12 * RATE;
        const auto pushed = counter(frames);
        std::atomic<std::uint64_t> lost{0};
        std::thread render([&] { feed_in_real_time(producer, lost, pushed); });
        std::this_thread::sleep_for(2s);
        std::filesystem::remove_all(folder);
        render.join();

        // The writer went on in the file brought back while the render still fed it.
        for (auto give_up = std::chrono::steady_clock::now() + 20s;
             producer.empty_slots() < 8 * RATE && std::chrono::steady_clock::now() < give_up;)
            std::this_thread::sleep_for(10ms);
        std::error_code error;
        const auto size_before_stop = std::filesystem::file_size(path, error);
        const std::uint64_t bytes_per_second = row.format == Format::Mp3 ? 40000 : 6 * RATE;
        EXPECT_GE(size_before_stop, 11 * bytes_per_second) << error.message();
        producer.reset();
        writer.join();

        EXPECT_EQ(lost.load(), 0u) << "frames lost while the file was brought back";
        EXPECT_EQ(slow_reads.load(), 1);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->path, path);
        EXPECT_TRUE(result->rescued);
        EXPECT_FALSE(result->stopped);
        if (row.format == Format::Mp3) {
            // 12 s at 320 kbit/s, give or take LAME's first and last frames.
            const auto size = std::filesystem::file_size(path);
            EXPECT_GE(size, 12u * 40000 - 2 * 1045);
            EXPECT_LE(size, 12u * 40000 + 8 * 1045);
            continue;
        }
        std::string why;
        const auto wav = recorder_test::read_wav(path, &why);
        ASSERT_TRUE(wav) << why;
        EXPECT_EQ(wav->data_size, pushed.size() * 3);
        ASSERT_EQ(wav->samples.size(), pushed.size());
        for (std::size_t i = 0; i < pushed.size(); ++i)
            ASSERT_EQ(wav->samples[i], recorder::to_int24(pushed[i])) << "frame " << i / 2;
    }
}

TEST(FileKeeper, StoppedWhileTheCopyIsUnderWayTheCopyGetsTheRestAndTheFinishedHeader) {
    recorder_test::TempDir dir;
    const auto folder = dir.path() / "sets";
    std::filesystem::create_directories(folder);
    auto created =
        recorder::create_new_file(folder, [&](int copy) { return recorder::recording_file_name(0, Format::Wav44, copy); });
    ASSERT_TRUE(created);
    auto& [file, path] = *created;
    // The copy of the old part takes the header as it was while recording, then two more seconds
    // to end: the stop, which finishes the header, comes meanwhile.
    std::atomic<bool> copying{false};
    recorder::FilePlace place{path, dir.path() / "fallback",
                              [&](int from, int to, std::uint64_t begin, std::uint64_t end,
                                  const std::atomic<bool>& cancel) {
                                  const int copied = recorder::copy_range(from, to, begin, end, cancel);
                                  if (begin == 0 && end > 44) {
                                      copying = true;
                                      std::this_thread::sleep_for(2s);
                                  }
                                  return copied;
                              }};
    auto [producer, consumer] = platform::spsc_ring(8 * RATE);
    std::expected<recorder::Kept, std::string> result;
    std::thread writer([&, file = std::move(file), ring = std::move(consumer)]() mutable {
        result = recorder::write_loop(std::move(file), std::move(ring), Format::Wav44, RATE, nullptr,
                                      recorder::system_lame(), &place);
    });
    const auto pushed = counter(3 * RATE);
    std::atomic<std::uint64_t> lost{0};
    recorder_test::render_push(producer, lost, pushed.data(), RATE);
    std::this_thread::sleep_for(100ms);
    std::filesystem::remove_all(folder);
    for (auto give_up = std::chrono::steady_clock::now() + 20s; !copying && std::chrono::steady_clock::now() < give_up;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(copying) << "the writer started bringing the file back";
    recorder_test::render_push(producer, lost, pushed.data() + 2 * RATE, 2 * RATE);
    producer.reset();
    writer.join();

    EXPECT_EQ(lost.load(), 0u);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->path, path);
    EXPECT_TRUE(result->rescued);
    std::string why;
    const auto wav = recorder_test::read_wav(path, &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_EQ(wav->data_size, pushed.size() * 3);
    EXPECT_EQ(wav->riff_size, pushed.size() * 3 + 36);
    ASSERT_EQ(wav->samples.size(), pushed.size());
    for (std::size_t i = 0; i < pushed.size(); ++i)
        ASSERT_EQ(wav->samples[i], recorder::to_int24(pushed[i])) << "frame " << i / 2;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no partial copy left";
}

}  // namespace
