/*
 * Tests the bank of per-band analyser filters and the level meters they drive: set_analyzers
 * designs one band-pass section per band for a sample rate and clears the filter states, and
 * run_analyzers pushes one sample through every section and updates a BandLevels array the caller
 * keeps. The tests pin the filter shape against a reference design, which band a tone lights most,
 * the clamp of centres near Nyquist, decay and freezing on silence, NaN handling and what a
 * redesign keeps.
 */
#include "fx/analyzers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/signal.h"

namespace {

constexpr float kRate = 44100.0f;

// Feeds `frames` samples of a sine one at a time; `w` is the phase step per sample in radians.
void feed_sine(fx::Analyzers& a, fx::BandLevels& levels, double hz, float rate, int frames, float amp = 0.5f) {
    const double w = 2 * std::numbers::pi * hz / rate;
    for (int t = 0; t < frames; ++t) {
        fx::run_analyzers(a, levels, amp * static_cast<float>(std::sin(w * t)));
    }
}

TEST(Analyzers, EachSectionIsAZeroDecibelBandPassAtItsCentre) {
    for (float rate : {44100.0f, 22050.0f}) {
        fx::Analyzers a;
        fx::set_analyzers(a, rate);
        for (std::size_t band = 0; band < fx::BAND_COUNT; ++band) {
            // Centres above 0.45 of the rate are pinned there, so at 22050 Hz the top bands all
            // sit at 9922.5 Hz.
            const double f0 = std::min<double>(fx::BAND_FREQS[band], 0.45 * rate);
            const auto ref = fx_test::ref_band_pass(f0, 4.0, rate);
            for (double ratio : {0.7, 1.0, 1.4}) {
                const double hz = f0 * ratio;
                // Probes at or above Nyquist are skipped, e.g. 1.4 × 9922.5 Hz at a 22050 Hz rate.
                if (hz >= 0.5 * rate) continue;
                // A fresh state per probe keeps the measurement apart from the states held in `a`
                // and from earlier probes.
                fx::BiquadState s;
                const double m = fx_test::measured_gain_db(
                    [&](float x) { return a.section(band).run(s, x); }, hz, rate);
                EXPECT_NEAR(m, ref.gain_db(hz, rate), 0.05) << "band " << band << " at " << hz << " Hz, rate " << rate;
                if (ratio == 1.0) {
                    EXPECT_NEAR(m, 0.0, 0.05);
                }
            }
        }
    }
}

TEST(Analyzers, ASineAtABandCentreLightsThatBandMost) {
    for (std::size_t band = 0; band < fx::BAND_COUNT; ++band) {
        fx::Analyzers a;
        fx::set_analyzers(a, kRate);
        fx::BandLevels levels{};
        feed_sine(a, levels, fx::BAND_FREQS[band], kRate, 44100);
        const auto loudest = std::max_element(levels.begin(), levels.end()) - levels.begin();
        EXPECT_EQ(static_cast<std::size_t>(loudest), band);
        EXPECT_GT(levels[band], 0.3f) << "band " << band;
        // A half-amplitude sine through a 0 dB centre gain bounds the level near 0.5, with a
        // little slack.
        EXPECT_LE(levels[band], 0.51f) << "band " << band;
    }
}

TEST(Analyzers, TopBandsSitTogetherAtTheLimitAt22050) {
    fx::Analyzers a;
    fx::set_analyzers(a, 22050.0f);
    fx::BandLevels levels{};
    // Bands 13 to 15 all share the pinned 9922.5 Hz centre, so each passes this tone at 0 dB,
    // while band 12 at 6.3 kHz attenuates it.
    feed_sine(a, levels, 9922.5, 22050.0f, 22050);
    for (std::size_t band : {13u, 14u, 15u}) EXPECT_NEAR(levels[band], 0.5f, 0.01f) << "band " << band;
    EXPECT_LT(levels[12], 0.25f);
}

TEST(Analyzers, SilenceFreezesLevelsOnceBandZeroHasDecayed) {
    fx::Analyzers a;
    fx::set_analyzers(a, kRate);
    fx::BandLevels levels{};
    feed_sine(a, levels, 25, kRate, 20000);
    ASSERT_GT(levels[0], 0.1f);

    // Silence still decays the levels while band 0 is above the threshold.
    const fx::BandLevels lit = levels;
    fx::run_analyzers(a, levels, 0.0f);
    EXPECT_LT(levels[0], lit[0]);

    int frames = 0;
    // Capped at ten seconds of frames so a level that never falls cannot hang the test.
    while (levels[0] > fx::BAND_SILENCE && frames < 10 * 44100) {
        fx::run_analyzers(a, levels, 0.0f);
        ++frames;
    }
    ASSERT_LE(levels[0], fx::BAND_SILENCE);
    EXPECT_GT(frames, 10000);  // it took a decay, not a reset

    const fx::BandLevels frozen = levels;
    // A copy of the filter states, to show the sections stop running while frozen, not just the
    // levels.
    const fx::Analyzers states = a;
    for (int i = 0; i < 5000; ++i) fx::run_analyzers(a, levels, 0.0f);
    EXPECT_EQ(levels, frozen);
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) {
        EXPECT_EQ(a.s1[i], states.s1[i]);
        EXPECT_EQ(a.s2[i], states.s2[i]);
    }

    // Any non-zero sample wakes them up.
    fx::run_analyzers(a, levels, 1e-3f);
    EXPECT_NE(levels, frozen);
}

TEST(Analyzers, NaNLeavesTheDecayedLevel) {
    fx::Analyzers a;
    fx::set_analyzers(a, kRate);
    fx::BandLevels levels{};
    feed_sine(a, levels, 1000, kRate, 4410);
    const fx::BandLevels before = levels;
    fx::run_analyzers(a, levels, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) {
        // A NaN sample adds nothing to the levels: each one is only multiplied by BAND_DECAY once.
        EXPECT_EQ(levels[i], before[i] * fx::BAND_DECAY) << "band " << i;
    }
}

TEST(Analyzers, RedesignClearsStatesAndKeepsLevels) {
    fx::Analyzers a;
    fx::set_analyzers(a, kRate);
    fx::BandLevels levels{};
    feed_sine(a, levels, 400, kRate, 4410);
    const fx::BandLevels before = levels;
    // Redesigning at another rate must leave the caller's levels alone and zero every section
    // state.
    fx::set_analyzers(a, 48000.0f);
    EXPECT_EQ(levels, before);
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) {
        EXPECT_EQ(a.s1[i], 0.0f);
        EXPECT_EQ(a.s2[i], 0.0f);
    }
    // With cleared states a zero input yields zero, so levels only decay.
    fx::run_analyzers(a, levels, 0.0f);
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) EXPECT_EQ(levels[i], before[i] * fx::BAND_DECAY);
}

}  // namespace
