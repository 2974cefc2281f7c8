// The one-pass analysis a load runs must give exactly what the separate functions give.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "analysis/beat_envelopes.h"
#include "analysis/detect_all.h"
#include "analysis/overview_pass.h"
#include "analysis/signals.h"
#include "key/detect_key.h"

namespace {

std::vector<float> music(std::uint32_t rate, double seconds) {
    auto x = signals::clicks(123.0, 0.2, seconds, rate);
    const auto pad = signals::chord({{220.0, 0.1}, {277.18, 0.1}, {329.63, 0.1}}, seconds, rate);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += pad[i] + noise(rng);
    x.resize(x.size() - 77);  // end on a partial block and a partial hop
    return x;
}

TEST(DetectAll, MatchesTheSeparateAnalysesBitForBit) {
    // At 48 kHz hops are 279 samples, so hop and block edges fall apart.
    for (const std::uint32_t rate : {44100u, 48000u, 22050u}) {
        SCOPED_TRACE(rate);
        const auto x = music(rate, 12.0);
        const auto pass = analysis::overview_and_envelopes(x, rate);
        EXPECT_EQ(pass.waveform, analysis::waveform(x, rate));
        const auto env = analysis::beat_envelopes(x, rate);
        EXPECT_EQ(pass.envelopes.low, env.low);
        EXPECT_EQ(pass.envelopes.full, env.full);

        const auto all = analysis::detect_all(x, rate);
        const auto beat = analysis::detect_bpm(x, rate);
        ASSERT_TRUE(beat.has_value());
        ASSERT_TRUE(all.beat.has_value());
        EXPECT_EQ(all.beat->bpm, beat->bpm);
        EXPECT_EQ(all.beat->offset, beat->offset);
        EXPECT_EQ(all.key, key::detect_key(x, rate));
        EXPECT_EQ(all.key, std::uint8_t{9});  // the pad is an A major triad
    }
}

// Fed in pieces as a track decodes, the pass gives exactly the separate analyses'
// results, whether the cuts fall inside blocks and hops or on their edges.
TEST(DetectAll, OverviewPassInPiecesMatchesTheSeparateAnalyses) {
    for (const std::uint32_t rate : {44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const auto x = music(rate, 9.0);
        const auto points = analysis::waveform(x, rate);
        const auto env = analysis::beat_envelopes(x, rate);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{256}, std::size_t{279},
                                        std::size_t{16384}, x.size()}) {
            SCOPED_TRACE(piece);
            analysis::OverviewPass pass(rate, 0);
            for (std::size_t at = 0; at < x.size(); at += piece)
                pass.add(std::span(x).subspan(at, std::min(piece, x.size() - at)));
            const auto out = pass.finish();
            EXPECT_EQ(out.waveform, points);
            EXPECT_EQ(out.envelopes.low, env.low);
            EXPECT_EQ(out.envelopes.full, env.full);
        }
    }
}

TEST(DetectAll, ShortAndEmptySignals) {
    const auto all = analysis::detect_all({}, 44100);
    EXPECT_TRUE(all.waveform.empty());
    EXPECT_FALSE(all.beat.has_value());
    EXPECT_FALSE(all.key.has_value());
    const std::vector<float> one(1, 0.5f);
    const auto tiny = analysis::detect_all(one, 44100);
    ASSERT_EQ(tiny.waveform.size(), 1u);
    EXPECT_EQ(tiny.waveform[0][0], 0.5f);
}

}  // namespace
