/*
 * Checks the three-band deck EQ and the graphic EQ by driving them with sines through
 * fx_test::measured_gain_db and comparing the result with double-precision cookbook biquads. It
 * also checks how run_deck_eqs bypasses banks. set_eq3 and set_graphic_eq compute coefficients and
 * return whether their bank is flat, and callers pass that flag straight to run_deck_eqs. Filter
 * states live in the Eq3 and GraphicEq structs and are kept across coefficient changes, so a bank
 * that was bypassed resumes from where it stopped.
 */
#include "fx/equalizer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "fx/signal.h"

namespace {

using fx_test::measured_gain_db;

constexpr float kRate = 44100.0f;

// Builds a fresh Eq3 on every call, so each measurement starts from zero states. It feeds the same
// sample to both channels and checks that they agree, which lets the left output stand for the
// whole bank.
double eq3_measured(const std::array<float, 3>& gains, double hz, float rate) {
    fx::Eq3 eq;
    fx::set_eq3(eq, gains, rate);
    return measured_gain_db([&](float x) {
        float l = x, r = x;
        fx::run_eq3(eq, l, r);
        EXPECT_EQ(l, r);
        return l;
    }, hz, rate);
}

// A cascade multiplies magnitudes, so the expected response in dB is the sum of the three
// sections: a 220 Hz low shelf, a 1200 Hz peak with Q 0.7 and a 4500 Hz high shelf. These corners
// and the Q must match the ones set_eq3 designs with.
double eq3_reference(const std::array<float, 3>& g, double hz, double rate) {
    return fx_test::ref_low_shelf(220, g[0], rate).gain_db(hz, rate) +
           fx_test::ref_peaking(1200, g[1], 0.7, rate).gain_db(hz, rate) +
           fx_test::ref_high_shelf(4500, g[2], rate).gain_db(hz, rate);
}

TEST(Eq3, MeasuredResponseFollowsTheCookbookDesigns) {
    // The last setting, 0.05 dB, sits exactly on the flatness threshold, so that bank must filter
    // and still follow the reference.
    const std::array<std::array<float, 3>, 6> settings = {{
        {-26, 0, 0}, {0, -26, 0}, {0, 0, -26}, {6, 6, 6}, {-10, 4, 3}, {0.05f, 0, 0}}};
    const std::array<double, 12> freqs = {25, 60, 120, 220, 500, 1200, 2500, 4500, 8000, 12000, 16000, 20000};
    for (float rate : {44100.0f, 48000.0f}) {
        for (const auto& g : settings) {
            for (double hz : freqs) {
                EXPECT_NEAR(eq3_measured(g, hz, rate), eq3_reference(g, hz, rate), 0.05)
                    << "gains " << g[0] << "/" << g[1] << "/" << g[2] << " at " << hz << " Hz, rate " << rate;
            }
        }
    }
}

// Gain 0 (GRAVES) acts below 220 Hz (low shelf), gain 2 (AIGUS) above 4500 Hz (high shelf).
TEST(Eq3, ShelvesActOnTheirSideOfTheCorner) {
    struct Case {
        std::array<float, 3> gains;
        double hz;
        double expected_db;
        double tolerance;
    };
    // Shelves reach their full gain only far from the corner, so the test points lie well away
    // from 220 Hz and 4500 Hz. The looser 1.0 dB tolerance applies to the high-shelf cut measured
    // at 19 kHz.
    const Case cases[] = {
        {{-26, 0, 0}, 20, -26, 0.5},     {{-26, 0, 0}, 40, -26, 0.5},
        {{-26, 0, 0}, 3000, 0, 0.5},     {{-26, 0, 0}, 10000, 0, 0.5},
        {{-26, 0, 0}, 19000, 0, 0.5},    {{0, 0, -26}, 30, 0, 0.5},
        {{0, 0, -26}, 300, 0, 0.5},      {{0, 0, -26}, 19000, -26, 1.0},
        {{0, -26, 0}, 1200, -26, 0.2},   {{0, -26, 0}, 40, 0, 0.5},
        {{6, 0, 0}, 50, 6, 0.2},         {{0, 0, 6}, 15000, 6, 0.2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(eq3_measured(c.gains, c.hz, kRate), c.expected_db, c.tolerance)
            << c.gains[0] << "/" << c.gains[1] << "/" << c.gains[2] << " at " << c.hz << " Hz";
    }
}

TEST(Eq3, FlatOnlyWhileEveryGainIsBelowFiveHundredthsOfADecibel) {
    // The threshold is strict and applies to either sign. A gain of 0.0499 still counts as flat,
    // while 0.05 or −0.05 does not.
    const std::pair<std::array<float, 3>, bool> cases[] = {
        {{0, 0, 0}, true},     {{0.04f, -0.04f, 0}, true}, {{0, 0.0499f, -0.0499f}, true},
        {{0.05f, 0, 0}, false}, {{0, -0.05f, 0}, false},   {{0, 0, 6}, false},
    };
    for (const auto& [gains, flat] : cases) {
        fx::Eq3 eq;
        EXPECT_EQ(fx::set_eq3(eq, gains, kRate), flat) << gains[0] << "/" << gains[1] << "/" << gains[2];
        // The gains are stored whether or not the bank is flat.
        EXPECT_EQ(eq.gains, gains);
    }
}

// Noise through the deck's EQ stage; returns true when every output sample
// equals its input bit for bit.
bool passes_untouched(fx::Eq3& eq, bool eq_flat, fx::GraphicEq& geq, bool geq_on, bool geq_flat) {
    // A fixed seed makes every call see the same noise.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    bool same = true;
    for (int i = 0; i < 2000; ++i) {
        const float in_l = noise(rng), in_r = noise(rng);
        float l = in_l, r = in_r;
        fx::run_deck_eqs(eq, eq_flat, geq, geq_on, geq_flat, l, r);
        // memcmp compares bits rather than values, so a changed sign of zero or a different NaN
        // also counts as touched.
        same = same && std::memcmp(&l, &in_l, sizeof l) == 0 && std::memcmp(&r, &in_r, sizeof r) == 0;
    }
    return same;
}

TEST(DeckEqs, BypassRules) {
    // Every graphic band is set to +6 dB, which is far from flat.
    std::array<float, fx::BAND_COUNT> moved{};
    moved.fill(6.0f);
    struct Case {
        std::array<float, 3> eq_gains;
        bool geq_on;
        std::array<float, fx::BAND_COUNT> geq_gains;
        bool untouched;
    };
    const Case cases[] = {
        {{0.04f, -0.04f, 0}, true, {}, true},   // both flat
        {{0.05f, 0, 0}, true, {}, false},       // 3-band EQ filters
        {{0, 0, 0}, false, moved, true},        // graphic EQ switched off
        {{0, 0, 0}, true, moved, false},        // graphic EQ on and moved
    };
    for (const Case& c : cases) {
        fx::Eq3 eq;
        fx::GraphicEq geq;
        // The flat flags are computed here exactly as a caller of run_deck_eqs would compute them.
        const bool eq_flat = fx::set_eq3(eq, c.eq_gains, kRate);
        const bool geq_flat = fx::set_graphic_eq(geq, c.geq_gains, kRate);
        EXPECT_EQ(passes_untouched(eq, eq_flat, geq, c.geq_on, geq_flat), c.untouched)
            << "eq gain 0 " << c.eq_gains[0] << ", geq on " << c.geq_on << ", geq gain " << c.geq_gains[0];
    }
}

// Compares only the s1/s2 state variables of both channels in all three bands, not the
// coefficients.
bool same_states(const fx::Eq3& a, const fx::Eq3& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        const fx::StereoSection &x = a.bands[i], &y = b.bands[i];
        if (x.l.s1 != y.l.s1 || x.l.s2 != y.l.s2 || x.r.s1 != y.r.s1 || x.r.s2 != y.r.s2) return false;
    }
    return true;
}

// A gain change recomputes coefficients only; a bypassed bank resumes with the
// states it had when it was bypassed.
TEST(DeckEqs, BypassedBankKeepsItsStates) {
    fx::Eq3 eq;
    fx::GraphicEq geq;
    const std::array<float, 3> gains = {-10, 3, 5};
    fx::set_eq3(eq, gains, kRate);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (int i = 0; i < 1000; ++i) {
        float l = noise(rng), r = noise(rng);
        fx::run_eq3(eq, l, r);
    }
    const fx::Eq3 before = eq;
    // This guards against a trivial pass: if the states were still zero, any later reset would go
    // unnoticed.
    ASSERT_NE(before.bands[0].l.s1, 0.0f);

    // Going flat returns true and must leave every state as it was.
    ASSERT_TRUE(fx::set_eq3(eq, {0, 0, 0}, kRate));
    EXPECT_TRUE(same_states(eq, before));
    // With eq_flat true, run_deck_eqs must neither change the samples nor advance the states.
    EXPECT_TRUE(passes_untouched(eq, true, geq, true, true));
    EXPECT_TRUE(same_states(eq, before));

    // Restoring the original gains recomputes the same coefficients that `before` holds. The bank
    // must then match, sample for sample, a copy that was never bypassed.
    ASSERT_FALSE(fx::set_eq3(eq, gains, kRate));
    fx::Eq3 resumed = before;
    for (int i = 0; i < 500; ++i) {
        const float in = noise(rng);
        // The right channel gets the negated input so that the two channels carry different
        // signals.
        float l = in, r = -in, rl = in, rr = -in;
        fx::run_eq3(eq, l, r);
        fx::run_eq3(resumed, rl, rr);
        ASSERT_EQ(l, rl);
        ASSERT_EQ(r, rr);
    }
}

TEST(DeckEqs, ChannelsStayApart) {
    fx::Eq3 eq;
    fx::GraphicEq geq;
    std::array<float, fx::BAND_COUNT> g{};
    g.fill(-6.0f);
    // The left channel gets a sine and the right stays at zero. Zero input into zero state stays
    // exactly zero, so any nonzero right sample can only come from the left channel.
    fx::set_eq3(eq, {3, -8, 4}, kRate);
    fx::set_graphic_eq(geq, g, kRate);
    for (int i = 0; i < 3000; ++i) {
        float l = std::sin(0.05f * static_cast<float>(i)), r = 0;
        fx::run_deck_eqs(eq, false, geq, true, false, l, r);
        ASSERT_EQ(r, 0.0f) << "frame " << i;
    }
}

// Each band is a peaking section with Q 2.1. Its centre is capped at 0.45 × rate; at 22050 Hz that
// cap is 9922.5 Hz.
double geq_reference(const std::array<float, fx::BAND_COUNT>& g, double hz, double rate) {
    double total = 0;
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) {
        const double f0 = std::min<double>(fx::BAND_FREQS[i], 0.45 * rate);
        total += fx_test::ref_peaking(f0, g[i], 2.1, rate).gain_db(hz, rate);
    }
    return total;
}

double geq_measured(const std::array<float, fx::BAND_COUNT>& gains, double hz, float rate) {
    fx::GraphicEq geq;
    fx::set_graphic_eq(geq, gains, rate);
    return measured_gain_db([&](float x) {
        float l = x, r = x;
        fx::run_graphic_eq(geq, l, r);
        // Returns the right channel, so the right path is measured here while eq3_measured covers
        // the left.
        return r;
    }, hz, rate);
}

TEST(GraphicEq, EachBandPeaksAtItsCentre) {
    for (std::size_t band = 0; band < fx::BAND_COUNT; ++band) {
        std::array<float, fx::BAND_COUNT> g{};
        // Only this band is boosted. The others sit at 0 dB and pass unity gain, so the
        // measurement at the centre should read 12 dB.
        g[band] = 12.0f;
        const double f0 = fx::BAND_FREQS[band];
        const double centre = geq_measured(g, f0, kRate);
        EXPECT_NEAR(centre, 12.0, 0.05) << "band " << band;
        for (double ratio : {0.5, 0.8, 0.95, 1.05, 1.25, 2.0}) {
            const double hz = f0 * ratio;
            // Points above 20 kHz are skipped, as they would fall close to or past Nyquist at 44.1
            // kHz.
            if (hz > 20000) continue;
            const double m = geq_measured(g, hz, kRate);
            EXPECT_LT(m, centre) << "band " << band << " at " << hz << " Hz";
            EXPECT_NEAR(m, geq_reference(g, hz, kRate), 0.05) << "band " << band << " at " << hz << " Hz";
        }
    }
}

TEST(GraphicEq, AllBandsMovedFollowTheCookbookCascade) {
    std::array<float, fx::BAND_COUNT> g{};
    // Bands alternate between cuts and boosts with a small rise per band: band 0 gets −9, band 1
    // gets 6.25 and band 2 gets −8.5.
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) g[i] = (i % 2 ? 6.0f : -9.0f) + static_cast<float>(i) * 0.25f;
    for (double hz : {30.0, 50.0, 80.0, 130.0, 200.0, 320.0, 500.0, 800.0, 1300.0, 2000.0, 3200.0, 5000.0,
                      8000.0, 11000.0, 14000.0, 18000.0}) {
        EXPECT_NEAR(geq_measured(g, hz, kRate), geq_reference(g, hz, kRate), 0.1) << hz << " Hz";
    }
}

TEST(GraphicEq, BandsAboveTheLimitArePinnedAtFortyFivePercentOfTheRate) {
    constexpr float rate = 22050.0f;
    for (std::size_t band : {13u, 14u, 15u}) {
        std::array<float, fx::BAND_COUNT> g{};
        g[band] = 12.0f;
        const double at_pin = geq_measured(g, 9922.5, rate);
        EXPECT_NEAR(at_pin, 12.0, 0.05) << "band " << band;
        // The response at 95 % of the cap must be more than 1 dB below the peak, which shows that
        // the peak sits at the cap and not at the band's nominal centre.
        EXPECT_LT(geq_measured(g, 9922.5 * 0.95, rate), at_pin - 1.0) << "band " << band;
    }
    // Band 12 (6300 Hz) stays where it is.
    std::array<float, fx::BAND_COUNT> g{};
    g[12] = 12.0f;
    // 6300 Hz is below the 9922.5 Hz cap, so band 12 keeps its own centre.
    EXPECT_NEAR(geq_measured(g, 6300, rate), 12.0, 0.05);
}

}  // namespace
