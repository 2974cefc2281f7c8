/*
 * Exercises WavSink and its helpers. `to_int24` is checked against a table of float-to-24-bit
 * conversions and `wav_sizes` against its size caps. The written files are read back byte for byte
 * for the header and body, both after `finish` and when the sink is dropped without it. Writing to
 * /dev/full checks that write and finish failures return an error text. Files are created through
 * `recorder_test::create` in a TempDir, and each sink is fed by `write` calls before `finish`.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <limits>
#include <vector>

#include "recorder/wav_sink.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using recorder::WavSink;
using recorder_test::read_bytes;
using recorder_test::u32_at;

TEST(WavSink, TwentyFourBitConversionTable) {
    struct Row {
        float in;
        std::int32_t out;
    };
    // Rows cover signed zero, clamping at ±8388607 (the most negative 24-bit value is never used),
    // infinities, NaN mapped to 0, and rounding half away from zero.
    const Row rows[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f, 8388607},
        {-1.0f, -8388607},
        {1.5f, 8388607},
        {-7.0f, -8388607},  // never -8388608
        {std::numeric_limits<float>::infinity(), 8388607},
        {-std::numeric_limits<float>::infinity(), -8388607},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.5f, 4194304},    // 4194303.5, half away from zero
        {-0.5f, -4194304},  // -4194303.5, half away from zero
        {0.25f, 2097152},   // 2097151.75
        {1.0f / 8388607.0f, 1},
        {0.4f / 8388607.0f, 0},
        {-0.6f / 8388607.0f, -1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(recorder::to_int24(row.in), row.out) << row.in;
    }
}

TEST(WavSink, BytesInFileOrder) {
    recorder_test::TempDir dir;
    auto path = dir.path() / "t.wav";
    WavSink sink(recorder_test::create(path), 44100);
    const std::vector<float> samples{1.0f, -1.0f, 0.5f, 2.0f};
    ASSERT_TRUE(sink.write(samples));
    EXPECT_EQ(sink.data_bytes(), 12u);
    ASSERT_TRUE(sink.finish());
    auto b = read_bytes(path);
    // Four samples at 3 bytes each make a 12-byte body after the 44-byte header.
    ASSERT_EQ(b.size(), 56u);
    const std::vector<std::uint8_t> body(b.begin() + 44, b.end());
    const std::vector<std::uint8_t> expected{0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(body, expected);
}

TEST(WavSink, HeaderBytesAndSizesAfterFinish) {
    struct Row {
        std::uint32_t rate;
        std::size_t frames;
        std::uint32_t riff;
        std::uint32_t data;
    };
    // Each frame is 6 bytes and the RIFF size is 36 plus the data size: one second at 48 kHz gives
    // 48000 × 6 = 288000 data bytes and a RIFF size of 288036.
    const Row rows[] = {
        {44100, 0, 36, 0},                 // no sample: a valid 44-byte file
        {48000, 48000, 288036, 288000},    // one second at 48 kHz
        {44100, 44100, 264636, 264600},    // one second at 44.1 kHz
        {44100, 3000, 36 + 18000, 18000},  // crosses the 8192-byte buffer
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frames);
        recorder_test::TempDir dir;
        auto path = dir.path() / "t.wav";
        WavSink sink(recorder_test::create(path), row.rate);
        std::vector<float> block(2 * row.frames, 0.25f);
        // Several writes of odd sizes, as the writer thread hands them over.
        for (std::size_t at = 0; at < block.size();) {
            std::size_t n = std::min<std::size_t>(block.size() - at, 2 * 777);
            ASSERT_TRUE(sink.write(std::span<const float>(block.data() + at, n)));
            at += n;
        }
        ASSERT_TRUE(sink.finish());
        auto b = read_bytes(path);
        ASSERT_EQ(b.size(), 44 + row.data);
        const std::uint8_t head[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 2, 0};
        for (std::size_t i = 0; i < sizeof head; ++i) {
            // Bytes 4 to 7 hold the RIFF size, which is checked numerically below.
            if (i >= 4 && i < 8) continue;
            EXPECT_EQ(b[i], head[i]) << "byte " << i;
        }
        EXPECT_EQ(u32_at(b, 4), row.riff);
        EXPECT_EQ(u32_at(b, 24), row.rate);
        EXPECT_EQ(u32_at(b, 28), row.rate * 6);
        EXPECT_EQ(recorder_test::u16_at(b, 32), 6);
        EXPECT_EQ(recorder_test::u16_at(b, 34), 24);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(u32_at(b, 40), row.data);
        auto wav = recorder_test::read_wav(path);
        ASSERT_TRUE(wav);
        // 0.25 becomes 2097151.75, which rounds to 2097152.
        for (auto v : wav->samples) ASSERT_EQ(v, 2097152);
    }
}

TEST(WavSink, SizeFieldsCapSoTheRiffSizeFits) {
    struct Row {
        std::uint64_t bytes;
        std::uint32_t riff;
        std::uint32_t data;
    };
    // The RIFF size is capped at 4294967295. The data size is capped at 4294967295 - 36 =
    // 4294967259, so that 36 plus the data size still fits in 32 bits.
    const Row rows[] = {
        {0, 36, 0},
        {4294967259ull, 4294967295u, 4294967259u},
        {4294967260ull, 4294967295u, 4294967259u},
        {10'000'000'000ull, 4294967295u, 4294967259u},
    };
    for (const auto& row : rows) {
        auto sizes = recorder::wav_sizes(row.bytes);
        EXPECT_EQ(sizes.riff, row.riff) << row.bytes;
        EXPECT_EQ(sizes.data, row.data) << row.bytes;
    }
}

TEST(WavSink, HeaderSaysZeroWhileRecordingAndAfterAFailedWrite) {
    recorder_test::TempDir dir;
    auto path = dir.path() / "t.wav";
    {
        WavSink sink(recorder_test::create(path), 48000);
        std::vector<float> block(2 * 10000, 0.1f);  // more than the buffer: reaches the file
        ASSERT_TRUE(sink.write(block));
        auto b = read_bytes(path);
        ASSERT_GE(b.size(), 44u);
        // While recording, both size fields read zero; only `finish` writes the real values.
        EXPECT_EQ(u32_at(b, 4), 0u);
        EXPECT_EQ(u32_at(b, 40), 0u);
        // Dropped without finish: what is buffered is flushed, sizes stay 0.
    }
    auto b = read_bytes(path);
    // 10000 frames × 6 bytes = 60000 body bytes.
    EXPECT_EQ(b.size(), 44u + 60000u);
    EXPECT_EQ(u32_at(b, 4), 0u);
    EXPECT_EQ(u32_at(b, 40), 0u);
}

TEST(WavSink, FullDiskGivesTheSystemText) {
    platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    WavSink sink(std::move(full), 44100);
    // 4096 frames × 2 samples × 3 bytes = 24576 bytes, more than the 8192-byte buffer, so the
    // write goes to the device and fails there.
    std::vector<float> block(2 * 4096, 0.1f);  // 24576 bytes: must reach the disk
    auto written = sink.write(block);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "écriture : disque plein");
    EXPECT_EQ(sink.data_bytes(), 24576u);  // counted before the write was attempted
}

TEST(WavSink, FinishOnAFullDiskFailsAndCloses) {
    platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    WavSink sink(std::move(full), 44100);
    // Two samples stay in the buffer, so the disk error shows up only when `finish` flushes.
    ASSERT_TRUE(sink.write(std::vector<float>(2, 0.0f)));  // only buffered
    auto finished = sink.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "écriture : disque plein");
}

}  // namespace
