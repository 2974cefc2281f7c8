#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/detect_bpm.h"
#include "analysis/signals.h"

namespace {

// Distance between two times on a circle of one beat.
double phase_distance(double a, double b, double beat) {
    const double d = std::fmod(std::fabs(a - b), beat);
    return std::min(d, beat - d);
}

TEST(DetectBpm, ClickTracksGiveTheirTempoAndFirstBeat) {
    struct Case { double bpm; double first_s; std::uint32_t rate; double expected; double seconds = 30.0; };
    const Case cases[] = {
        {128.0, 0.30, 44100, 128.0},
        {90.0, 0.50, 44100, 90.0},
        {128.0, 0.20, 48000, 128.0},
        // 60 BPM folds up to 120, beats every half second from the first click.
        {60.0, 0.40, 44100, 120.0},
        // Long enough for the search to be shared between threads: the best lag lies in
        // the later share of the lags, then in the earlier one.
        {72.0, 0.25, 11025, 72.0, 200.0},
        {150.0, 0.10, 11025, 150.0, 200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM at " << c.rate << " Hz");
        const auto beat = analysis::detect_bpm(signals::clicks(c.bpm, c.first_s, c.seconds, c.rate), c.rate);
        ASSERT_TRUE(beat.has_value());
        EXPECT_NEAR(beat->bpm, c.expected, 0.05);
        EXPECT_EQ(beat->bpm, std::round(beat->bpm * 100.0) / 100.0);
        const double period = 60.0 / beat->bpm;
        EXPECT_GE(beat->offset, 0.0);
        EXPECT_LT(beat->offset, period);
        const double hop = std::max<std::uint32_t>(64, c.rate / 172) / static_cast<double>(c.rate);
        EXPECT_LE(phase_distance(beat->offset, c.first_s, period), hop);
    }
}

TEST(DetectBpm, FastTrackComesOutAtHalfTempo) {
    const auto beat = analysis::detect_bpm(signals::clicks(174.0, 0.1, 30.0, 44100), 44100);
    ASSERT_TRUE(beat.has_value());
    EXPECT_NEAR(beat->bpm, 87.0, 0.1);
}

TEST(DetectBpm, TooShortOrSilentGivesNoTempo) {
    const auto seven = signals::clicks(120.0, 0.1, 7.0, 44100);
    EXPECT_FALSE(analysis::detect_bpm(seven, 44100).has_value());
    // The same material repeated to ten seconds is long enough.
    std::vector<float> ten = seven;
    ten.insert(ten.end(), seven.begin(), seven.begin() + 3 * 44100);
    const auto beat = analysis::detect_bpm(ten, 44100);
    ASSERT_TRUE(beat.has_value());
    EXPECT_NEAR(beat->bpm, 120.0, 1.0);

    EXPECT_FALSE(analysis::detect_bpm(std::vector<float>(20 * 44100, 0.0f), 44100).has_value());
    EXPECT_FALSE(analysis::detect_bpm({}, 44100).has_value());
}

}  // namespace
