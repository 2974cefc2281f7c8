#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/signals.h"
#include "analysis/waveform.h"

namespace {

TEST(Waveform, OnePointPer256SamplesLastOneShorter) {
    EXPECT_TRUE(analysis::waveform({}, 44100).empty());
    const std::vector<float> ones(257, 0.5f);
    EXPECT_EQ(analysis::waveform(std::span(ones).first(256), 44100).size(), 1u);
    std::vector<float> x(257, 0.25f);
    x[256] = -0.75f;
    const auto points = analysis::waveform(x, 44100);
    ASSERT_EQ(points.size(), 2u);
    // The second point is computed over its one sample.
    EXPECT_FLOAT_EQ(points[1][0], 0.75f);
    EXPECT_FLOAT_EQ(points[1][1], 0.75f);
    EXPECT_FLOAT_EQ(points[0][0], 0.25f);
    EXPECT_FLOAT_EQ(points[0][1], 0.25f);
}

TEST(Waveform, SilenceIsAllZero) {
    std::vector<float> x(1024, 0.0f);
    for (std::size_t i = 0; i < 256; ++i) x[i] = 0.5f;  // sound, then silence
    const auto points = analysis::waveform(x, 44100);
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t p = 1; p < 4; ++p) EXPECT_EQ(points[p], (analysis::WaveformPoint{0, 0, 0}));
}

TEST(Waveform, LowShareFollowsTheBass) {
    const auto bass = analysis::waveform(signals::chord({{50.0, 1.0}}, 1.0, 44100), 44100);
    const auto treble = analysis::waveform(signals::chord({{5000.0, 1.0}}, 1.0, 44100), 44100);
    // Settled blocks, past the filter's start. The filter passes 0.94 of a 50 Hz
    // sine's energy, but a block is shorter than a period, so single blocks swing
    // from about 0.7 to above 1, where the share is clamped.
    double mean = 0;
    float largest = 0;
    for (std::size_t p = 40; p < 160; ++p) {
        mean += bass[p][2] / 120.0;
        largest = std::max(largest, bass[p][2]);
        EXPECT_GE(bass[p][2], 0.65f) << p;
        EXPECT_NEAR(treble[p][2], 0.002f, 0.002f) << p;
        EXPECT_NEAR(treble[p][1], 0.7071f, 0.01f) << p;
        EXPECT_LE(treble[p][0], 1.0f);
        EXPECT_GE(treble[p][0], 0.99f);
    }
    EXPECT_NEAR(mean, 0.9, 0.04);
    EXPECT_EQ(largest, 1.0f);
}

TEST(Waveform, FilterStateCarriesAcrossBlocks) {
    // A constant signal: the low-passed copy keeps rising from block to block, so the
    // low share of a block depends on the blocks before it.
    const std::vector<float> dc(256 * 3, 0.5f);
    const auto points = analysis::waveform(dc, 44100);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_LT(points[0][2], points[1][2]);
    EXPECT_LT(points[1][2], points[2][2]);
    const auto alone = analysis::waveform(std::span(dc).first(256), 44100);
    EXPECT_FLOAT_EQ(alone[0][2], points[0][2]);
}

}  // namespace
