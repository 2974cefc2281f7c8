// The deck's EQs, effects and analysers act inside the render, driven by commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

using engine::Cmd;
using engine::Engine;
using engine_test::make_track;
using engine_test::render;

namespace {

engine_test::TrackRef sine(double hz, std::size_t seconds = 4) {
    return make_track(seconds * 44100, 44100, [hz](std::size_t k) {
        const float v = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(k) / 44100));
        return std::pair{v, v};
    });
}

// Peak of the left master channel over the second half of a rendered block.
float tail_peak(const std::vector<float>& out) {
    float peak = 0;
    for (std::size_t i = out.size() / 2; i < out.size(); i += 2) peak = std::max(peak, std::abs(out[i]));
    return peak;
}

float db(float ratio) { return 20.0f * std::log10(ratio); }

Engine playing(double hz) {
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, sine(hz)});
    engine.send(Cmd::Crossfader{0.0f});
    engine.send(Cmd::Master{1.0f});
    engine.send(Cmd::Play{0, true});
    return engine;
}

struct EqCase {
    const char* name;
    double hz;
    std::array<float, 3> gains;
    float expected_db;
};

class RenderEq : public testing::TestWithParam<EqCase> {};

TEST_P(RenderEq, GainChangesTheLevelHeard) {
    const EqCase& c = GetParam();
    Engine flat = playing(c.hz);
    const float reference = tail_peak(render(flat, 8192));
    Engine shaped = playing(c.hz);
    shaped.send(Cmd::Eq{0, c.gains});
    const float level = tail_peak(render(shaped, 8192));
    EXPECT_NEAR(db(level / reference), c.expected_db, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, RenderEq,
    testing::Values(EqCase{"PeakAt1200", 1200, {0, 6, 0}, 6},
                    EqCase{"LowShelfBoostsTheBass", 50, {6, 0, 0}, 6},
                    EqCase{"HighShelfBoostsTheHighs", 12000, {0, 0, 6}, 6},
                    EqCase{"FlatGainsPassUnchanged", 1000, {0.04f, -0.04f, 0}, 0}),
    [](const testing::TestParamInfo<EqCase>& info) { return info.param.name; });

// Each knob of the strip at its lowest (-26 dB), heard through the deck's render: a tone in its
// own band falls by about 26 dB, tones in the two other bands stay within 3 dB. Gain 0 is GRAVES
// (a low shelf at 220 Hz), 1 MÉDIUMS (a peak at 1200 Hz), 2 AIGUS (a high shelf at 4500 Hz).
TEST(RenderEqKnobs, EachKnobCutsItsOwnBandAndLeavesTheOthers) {
    constexpr std::array<const char*, 3> KNOBS = {"GRAVES", "MÉDIUMS", "AIGUS"};
    constexpr std::array<double, 3> PROBES = {50, 1200, 12000};  // a bass, a mid and a high tone, Hz
    for (std::size_t probe = 0; probe < PROBES.size(); ++probe) {
        Engine flat = playing(PROBES[probe]);
        const float reference = tail_peak(render(flat, 16384));
        for (std::size_t knob = 0; knob < KNOBS.size(); ++knob) {
            std::array<float, 3> gains{};
            gains[knob] = -26;
            Engine cut = playing(PROBES[probe]);
            cut.send(Cmd::Eq{0, gains});
            const float change = db(tail_peak(render(cut, 16384)) / reference);
            if (knob == probe) {
                EXPECT_NEAR(change, -26.0f, 1.0f) << KNOBS[knob] << " on its own band, " << PROBES[probe] << " Hz";
            } else {
                EXPECT_NEAR(change, 0.0f, 3.0f) << KNOBS[knob] << " at " << PROBES[probe] << " Hz";
            }
        }
    }
}

TEST(RenderGeq, BandBoostAtItsCentreAndSwitchOff) {
    std::array<float, 16> gains{};
    gains[8] = 6;  // 1 kHz, staying below the soft clip
    Engine flat = playing(1000);
    const float reference = tail_peak(render(flat, 8192));
    Engine boosted = playing(1000);
    boosted.send(Cmd::Geq{0, gains, true});
    EXPECT_NEAR(db(tail_peak(render(boosted, 8192)) / reference), 6.0f, 0.3f);
    boosted.send(Cmd::Geq{0, gains, false});
    EXPECT_NEAR(db(tail_peak(render(boosted, 8192)) / reference), 0.0f, 0.1f);
}

TEST(RenderFx, DelayKeepsSoundingAfterTheDeckStops) {
    Engine engine = playing(440);
    fx::FxParams params;
    params.on = {true, false, false};
    engine.send(Cmd::Fx{0, params});
    engine.send(Cmd::BeatLength{0, 0.5f});
    render(engine, 44100);
    engine.send(Cmd::Play{0, false});
    render(engine, 2048);  // the play fade is over
    EXPECT_GT(tail_peak(render(engine, 4096)), 0.01f);  // the repeats of the delay line

    Engine dry = playing(440);
    render(dry, 44100);
    dry.send(Cmd::Play{0, false});
    render(dry, 2048);
    EXPECT_EQ(tail_peak(render(dry, 4096)), 0.0f);
}

// The headphones hear the deck as the master does, effects included: with the deck stopped
// the delay's repeats still reach the headphone pair.
TEST(RenderFx, HeadphoneCueCarriesTheDecksEffects) {
    Engine engine = playing(440);
    fx::FxParams params;
    params.on = {true, false, false};
    engine.send(Cmd::Fx{0, params});
    engine.send(Cmd::Pfl{0, true});
    engine.send(Cmd::CueMix{0.0f});  // the cue bus only
    engine.send(Cmd::CueVolume{1.0f});
    {
        std::lock_guard lock(engine.mixer->lock);
        engine_test::mixer(engine).route.cue = engine::CueRoute::SameDevice{2};
    }
    render(engine, 44100, 4);
    engine.send(Cmd::Play{0, false});
    render(engine, 2048, 4);
    const auto out = render(engine, 4096, 4);
    float master = 0;
    float phones = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        master = std::max(master, std::abs(out[i]));
        phones = std::max(phones, std::abs(out[i + 2]));
        ASSERT_EQ(out[i + 2], out[i]) << "frame " << i / 4;  // same signal, same clip, gains 1
    }
    EXPECT_GT(phones, 0.01f);
}

// The band bars show the deck before its fader: a deck pulled down still lights them,
// while its meter (after the fader) stays at 0.
TEST(RenderAnalyzers, ReadTheDeckBeforeItsFader) {
    Engine engine = playing(1000);
    engine.send(Cmd::Volume{0, 0.0f});
    const auto out = render(engine, 16384);
    const auto& shared = (*engine.decks)[0];
    EXPECT_GT(shared.band(8), 0.05f);
    EXPECT_EQ(shared.level(), 0.0f);
    EXPECT_EQ(tail_peak(out), 0.0f);
}

TEST(RenderAnalyzers, SineLightsItsBandMost) {
    Engine engine = playing(1000);
    render(engine, 16384);
    const auto& shared = (*engine.decks)[0];
    std::size_t loudest = 0;
    for (std::size_t b = 1; b < 16; ++b)
        if (shared.band(b) > shared.band(loudest)) loudest = b;
    EXPECT_EQ(loudest, 8u);  // the 1 kHz band
}

}  // namespace
