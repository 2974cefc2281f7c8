/*
 * Runs recorder::write_loop, which drains interleaved stereo floats from the consumer end of an
 * spsc_ring into a file and returns Kept or a French error message. Tests fill the ring beforehand
 * or feed it live while the loop runs on its own thread. The loop is ended by resetting the
 * producer, by a WriterStop deadline already passed, or by an error. WAV output is read back with
 * read_wav to check rate, sizes and every 24-bit sample; other cases cover a full disk, an MP3
 * encoder that refuses its settings and a pipe that blocks and cannot seek.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fake_render.h"
#include "recorder/wav_sink.h"
#include "recorder/write_loop.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using recorder::Format;

TEST(WriteLoop, FramesSplitAcrossPushesStayWholeAndInOrder) {
    recorder_test::TempDir dir;
    auto path = dir.path() / "t.wav";
    auto [producer, consumer] = platform::spsc_ring(8 * 44100);
    std::thread writer_thread;
    std::expected<recorder::Kept, std::string> result;
    // The file and the consumer end move into the thread, which owns them while the loop runs;
    // result is written there by reference and read only after join.
    writer_thread = std::thread([&, file = recorder_test::create(path), ring = std::move(consumer)]() mutable {
        result = recorder::write_loop(std::move(file), std::move(ring), Format::Wav44, 44100);
    });
    // L of frame k is +k/1e5, R is -k/1e5; pushed in runs of odd length with pauses,
    // so the writer often finds a frame's L without its R.
    const int frames = 30001;
    std::vector<float> pushed;
    int sample = 0;
    // Run lengths go 1, then 3, 5, 7, 9, 2, 4, 6, 8, 10 and repeat from 3, so frame boundaries
    // fall at shifting points inside the runs.
    for (int run = 1; sample < 2 * frames; run = run % 9 + 2) {
        for (int j = 0; j < run && sample < 2 * frames; ++j, ++sample) {
            // sample / 2 is the frame index k: sample 5 gives k = 2 and, being odd, the R value
            // -0.00002; the last frame, 30000, stays within ±0.3.
            const float v = static_cast<float>(sample / 2) / 1e5f;
            pushed.push_back(sample % 2 == 0 ? v : -v);
            ASSERT_TRUE(producer.push(pushed.back()));
        }
        // A run is at most 10 samples, so sample % 997 lands below 11 about once per 997 samples,
        // giving some sixty 20 ms pauses in which the writer can empty the ring mid-frame.
        if (sample % 997 < 11) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    producer.reset();
    writer_thread.join();
    ASSERT_TRUE(result) << result.error();
    auto wav = recorder_test::read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 44100u);
    ASSERT_EQ(wav->samples.size(), pushed.size());
    // Three bytes per sample: 30001 frames are 60002 samples and 180006 data bytes.
    EXPECT_EQ(wav->data_size, pushed.size() * 3);
    for (std::size_t i = 0; i < pushed.size(); ++i) ASSERT_EQ(wav->samples[i], recorder::to_int24(pushed[i])) << i;
}

TEST(WriteLoop, StoppedAtOnceWithConversionWritesOnlyTheFlush) {
    recorder_test::TempDir dir;
    auto path = dir.path() / "t.wav";
    auto [producer, consumer] = platform::spsc_ring(1024);
    // Reset before any push: the loop finds an empty ring whose producer is already gone.
    producer.reset();
    auto result = recorder::write_loop(recorder_test::create(path), std::move(consumer), Format::Wav48, 44100);
    ASSERT_TRUE(result) << result.error();
    auto wav = recorder_test::read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 48000u);
    // About 24 / step = 26.1 frames of silence.
    EXPECT_GE(wav->frames(), 26u);
    EXPECT_LE(wav->frames(), 28u);
    // No sample went in, so everything written is the converter's flush, all zero.
    for (auto v : wav->samples) EXPECT_EQ(v, 0);
}

TEST(WriteLoop, FullDiskEndsWithTheWriteError) {
    auto [producer, consumer] = platform::spsc_ring(65536);
    for (int i = 0; i < 40000; ++i) producer.push(0.25f);
    producer.reset();
    // Every write to /dev/full fails with ENOSPC, which comes back as the disk-full message.
    platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    auto result = recorder::write_loop(std::move(full), std::move(consumer), Format::Wav44, 44100);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "écriture : disque plein");
}

TEST(WriteLoop, LameRefusingEndsBeforeTakingAnySample) {
    recorder::LameApi refusing = recorder::system_lame();
    refusing.set_brate = [](lame_t, int) { return -11; };
    recorder_test::TempDir dir;
    auto path = dir.path() / "t.mp3";
    auto [producer, consumer] = platform::spsc_ring(1000);
    for (int i = 0; i < 100; ++i) producer.push(0.5f);
    // Free slots after the 100 pushes; the same count afterwards shows the loop popped nothing.
    const std::size_t room = producer.empty_slots();
    auto result = recorder::write_loop(recorder_test::create(path), std::move(consumer), Format::Mp3, 44100,
                                       nullptr, refusing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "MP3 : BadBRate");
    EXPECT_EQ(producer.empty_slots(), room);
    EXPECT_TRUE(producer.consumer_gone());
    // Not even a header reaches the file when the encoder cannot be set up.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(WriteLoop, PassedStopDeadlineEndsAWriterWhoseProducerIsStillHeld) {
    recorder_test::TempDir dir;
    auto path = dir.path() / "t.wav";
    auto [producer, consumer] = platform::spsc_ring(10000);
    for (int i = 0; i < 2000; ++i) producer.push(0.5f);
    recorder::WriterStop stop;
    // The deadline has passed when the loop starts, and the producer stays alive, so only the
    // deadline can end the loop; the 2000 queued samples are 1000 frames of 6 bytes.
    stop.give_up_at(std::chrono::steady_clock::now());
    auto result = recorder::write_loop(recorder_test::create(path), std::move(consumer), Format::Wav44, 44100, &stop);
    ASSERT_TRUE(result) << result.error();
    auto wav = recorder_test::read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), 1000u);  // what was queued is still written
    EXPECT_EQ(wav->data_size, 6000u);
    EXPECT_TRUE(producer.consumer_gone());
}

TEST(WriteLoop, AStalledWriterNeverBlocksTheRender) {
    // The file is a pipe nobody reads yet: the writer hangs in its first large write.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(fds[0]);
    auto [producer, consumer] = platform::spsc_ring(8 * 44100);
    std::expected<recorder::Kept, std::string> result;
    std::thread writer([&, file = platform::UniqueFd(fds[1]), ring = std::move(consumer)]() mutable {
        result = recorder::write_loop(std::move(file), std::move(ring), Format::Wav44, 44100);
    });
    // Ten seconds into a ring of four while the writer is stuck: the render's
    // pushes still all return, and the frames that found no room are counted.
    const std::size_t frames = 10 * 44100;
    auto sine = recorder_test::stereo_sine(44100, 1000.0, 0.5, frames);
    std::atomic<std::uint64_t> lost{0};
    recorder_test::render_push(producer, lost, sine.data(), frames);
    // The ring holds four seconds, so once the writer stalls at least six of the ten cannot fit;
    // the bound of five leaves a second for what the writer took before it blocked.
    EXPECT_GE(lost.load(), 5u * 44100);

    producer.reset();
    std::size_t bytes = 0;
    std::vector<char> chunk(65536);
    // Draining the pipe lets the stuck write finish; read reaches end of file once the write end
    // is closed.
    for (ssize_t n; (n = ::read(read_end.get(), chunk.data(), chunk.size())) > 0;) bytes += static_cast<std::size_t>(n);
    writer.join();
    // A pipe cannot seek back to the header: only the finish fails.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "écriture : écriture impossible");
    // A 44-byte header, then only whole 6-byte frames.
    ASSERT_EQ((bytes - 44) % 6, 0u);
    // Every frame of the sine was either written or counted as lost.
    EXPECT_EQ((bytes - 44) / 6 + lost.load(), frames);
}

}  // namespace
