/*
 * Checks the conversions between float samples and the device sample formats: per-sample encoders
 * and decoders, block writing and reading back by index, and which formats each direction accepts.
 * The expected numbers show a scale of 32768 for 16-bit and 2^31 for 32-bit, clamped at the top
 * code, with unsigned 16-bit offset by 32768 from signed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/sample_convert.h"

namespace {

using platform::SampleFormat;

// One input with its expected code in each integer format; the u16 column is the i16 column plus
// 32768, e.g. 0.5 gives 16384 and 49152.
struct IntCase {
    float x;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
};

// Values past ±1 and infinity clamp to the format limits, and NaN lands on the zero code (32768
// for u16); 1.0 yields 32767 because 1.0 × 32768 does not fit in int16.
TEST(SampleConvert, FloatToIntegerFormatsTruncateAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const IntCase cases[] = {
        {1.0f, 32767, 65535, 2147483647},
        {-1.0f, -32768, 0, INT32_MIN},
        {0.0f, 0, 32768, 0},
        {0.5f, 16384, 49152, 1073741824},
        {-0.5f, -16384, 16384, -1073741824},
        {2.5f, 32767, 65535, 2147483647},
        {-7.0f, -32768, 0, INT32_MIN},
        // 1.9 / 32768 truncates toward zero to 1; −1.9 / 32768 to −1.
        {1.9f / 32768.0f, 1, 32769, 124518},
        {-1.9f / 32768.0f, -1, 32767, -124518},
        {nan, 0, 32768, 0},
        {std::numeric_limits<float>::infinity(), 32767, 65535, 2147483647},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(engine::to_i16(c.x), c.i16);
        EXPECT_EQ(engine::to_u16(c.x), c.u16);
        // For i32 the small case scales as 1.9 / 32768 × 2^31 = 1.9 × 65536 = 124518.4, truncated
        // to 124518.
        EXPECT_EQ(engine::to_i32(c.x), c.i32);
    }
}

TEST(SampleConvert, IntegerFormatsToFloat) {
    EXPECT_FLOAT_EQ(engine::from_i16(-32768), -1.0f);
    EXPECT_FLOAT_EQ(engine::from_i16(16384), 0.5f);
    EXPECT_FLOAT_EQ(engine::from_u16(0), -1.0f);
    EXPECT_FLOAT_EQ(engine::from_u16(32768), 0.0f);
    EXPECT_FLOAT_EQ(engine::from_u16(49152), 0.5f);
    EXPECT_FLOAT_EQ(engine::from_i32(INT32_MIN), -1.0f);
    EXPECT_FLOAT_EQ(engine::from_i32(-1073741824), -0.5f);
}

TEST(SampleConvert, WritesEveryOutputFormatAndReadsBack) {
    const std::vector<float> in = {0.25f, -0.75f, 1.0f};
    for (SampleFormat f : {SampleFormat::I16, SampleFormat::U16, SampleFormat::I32, SampleFormat::F32}) {
        SCOPED_TRACE(platform::format_name(f));
        ASSERT_TRUE(engine::is_output_format(f));
        ASSERT_TRUE(engine::is_input_format(f));
        // The byte buffer is sized from the per-sample width of each format, so read_sample must
        // index by that same width.
        std::vector<std::byte> block(in.size() * platform::format_bytes(f));
        engine::write_samples(in, block.data(), f);
        EXPECT_NEAR(engine::read_sample(block.data(), 0, f), 0.25f, 1e-4);
        EXPECT_NEAR(engine::read_sample(block.data(), 1, f), -0.75f, 1e-4);
        EXPECT_NEAR(engine::read_sample(block.data(), 2, f), 1.0f, 1e-4);
    }
    std::vector<double> wide(in.size());
    // F64 is written straight into a double buffer and compared exactly, as each input is
    // representable in both float and double.
    engine::write_samples(in, wide.data(), SampleFormat::F64);
    EXPECT_EQ(wide, (std::vector<double>{0.25, -0.75, 1.0}));
    std::vector<std::uint16_t> u(in.size());
    engine::write_samples(in, u.data(), SampleFormat::U16);
    // 0.25 × 32768 + 32768 = 40960, −0.75 gives −24576 + 32768 = 8192, and 1.0 saturates at 65535.
    EXPECT_EQ(u, (std::vector<std::uint16_t>{40960, 8192, 65535}));
}

// F64 can be written but not read, and the 8-bit and 24-bit formats are refused in both
// directions.
TEST(SampleConvert, KnowsWhichFormatsEachDirectionHandles) {
    EXPECT_TRUE(engine::is_output_format(SampleFormat::F64));
    EXPECT_FALSE(engine::is_input_format(SampleFormat::F64));
    for (SampleFormat f : {SampleFormat::I8, SampleFormat::U8, SampleFormat::I24}) {
        EXPECT_FALSE(engine::is_output_format(f));
        EXPECT_FALSE(engine::is_input_format(f));
    }
}

}  // namespace
