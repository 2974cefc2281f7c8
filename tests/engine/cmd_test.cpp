// Which commands carry a number that must never reach the engine.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/cmd.h"

using engine::Cmd;

namespace {

// One named number of one command kind. The name becomes the test name, so it must be unique and a
// valid identifier.
struct NumberField {
    std::string name;
    // The command with this one number set to `v`, every other number finite.
    std::function<Cmd(double v)> make;
};

// Builds an Fx command for deck 0 with the first and third effects on. Every number keeps its
// default except the one set writes, narrowed to float on the way.
Cmd fx_with(const std::function<void(fx::FxParams&, float)>& set, double v) {
    fx::FxParams params;
    params.on = {true, false, true};
    set(params, static_cast<float>(v));
    return Cmd::Fx{0, params};
}

// All sixteen gains are 1.5, a finite value, except band, so only that band can carry the bad
// number.
std::array<float, 16> geq_with(std::size_t band, double v) {
    std::array<float, 16> gains{};
    gains.fill(1.5f);
    gains[band] = static_cast<float>(v);
    return gains;
}

// Each entry varies one field and keeps the rest finite, so a flag can only come from that field.
const std::vector<NumberField> number_fields = {
    {"SeekPos", [](double v) { return Cmd::Seek{1, v}; }},
    {"Rate", [](double v) { return Cmd::Rate{0, v}; }},
    {"GlideTarget", [](double v) { return Cmd::Glide{0, v, 2.0f}; }},
    {"GlideSeconds", [](double v) { return Cmd::Glide{0, 1.0, static_cast<float>(v)}; }},
    {"Bend", [](double v) { return Cmd::Bend{1, v}; }},
    {"FxDelayAmount", [](double v) { return fx_with([](fx::FxParams& p, float x) { p.amount[0] = x; }, v); }},
    {"FxEchoAmount", [](double v) { return fx_with([](fx::FxParams& p, float x) { p.amount[1] = x; }, v); }},
    {"FxFlangerAmount", [](double v) { return fx_with([](fx::FxParams& p, float x) { p.amount[2] = x; }, v); }},
    {"FxDelayTime", [](double v) { return fx_with([](fx::FxParams& p, float x) { p.delay_time = x; }, v); }},
    {"FxEchoFeedback", [](double v) { return fx_with([](fx::FxParams& p, float x) { p.echo_feedback = x; }, v); }},
    {"FxFlangerSweep", [](double v) { return fx_with([](fx::FxParams& p, float x) { p.flanger_sweep = x; }, v); }},
    {"BeatLength", [](double v) { return Cmd::BeatLength{0, static_cast<float>(v)}; }},
    {"LoopStart", [](double v) { return Cmd::Loop{0, std::pair{v, 5000.0}}; }},
    {"LoopEnd", [](double v) { return Cmd::Loop{0, std::pair{100.0, v}}; }},
    {"Volume", [](double v) { return Cmd::Volume{1, static_cast<float>(v)}; }},
    {"EqLow", [](double v) { return Cmd::Eq{0, {static_cast<float>(v), 0.0f, 0.0f}}; }},
    {"EqMid", [](double v) { return Cmd::Eq{0, {0.0f, static_cast<float>(v), 0.0f}}; }},
    {"EqHigh", [](double v) { return Cmd::Eq{0, {0.0f, 0.0f, static_cast<float>(v)}}; }},
    {"Crossfader", [](double v) { return Cmd::Crossfader{static_cast<float>(v)}; }},
    {"Master", [](double v) { return Cmd::Master{static_cast<float>(v)}; }},
    {"CueMix", [](double v) { return Cmd::CueMix{static_cast<float>(v)}; }},
    {"CueVolume", [](double v) { return Cmd::CueVolume{static_cast<float>(v)}; }},
    {"InputGain", [](double v) { return Cmd::Input{true, static_cast<float>(v)}; }},
    {"GeqFirstBand", [](double v) { return Cmd::Geq{0, geq_with(0, v), true}; }},
    {"GeqLastBand", [](double v) { return Cmd::Geq{1, geq_with(15, v), false}; }},
};

class NonFinite : public testing::TestWithParam<NumberField> {};

TEST_P(NonFinite, NaNAndInfinitiesAreCaughtFiniteValuesPass) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities must each be flagged, whatever field carries them.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(engine::carries_non_finite(GetParam().make(bad)));
    }
    // Finite values must pass: zero, both signs, and 2e5, which still fits a float.
    for (double good : {0.0, 0.5, -3.0, 2e5}) {
        SCOPED_TRACE(good);
        EXPECT_FALSE(engine::carries_non_finite(GetParam().make(good)));
    }
}

// One test per table entry, named by its name, for example
// EveryNumberOfEveryKind/NonFinite.NaNAndInfinitiesAreCaughtFiniteValuesPass/SeekPos.
INSTANTIATE_TEST_SUITE_P(EveryNumberOfEveryKind, NonFinite, testing::ValuesIn(number_fields),
                         [](const testing::TestParamInfo<NumberField>& info) { return info.param.name; });

TEST(NonFinite, FloatThatOverflowsOnTheWayIsCaught) {
    // A 64-bit value too large for the 32-bit field arrives as an infinity.
    EXPECT_TRUE(engine::carries_non_finite(Cmd::Volume{0, static_cast<float>(1e300)}));
}

// Kinds with no numbers are not flagged, including a cleared loop and null payloads.
TEST(NonFinite, KindsWithoutNumbersAlwaysPass) {
    EXPECT_FALSE(engine::carries_non_finite(Cmd::Play{0, true}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::Reverse{1, true}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::PingPong{0, false}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::Pfl{1, true}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::Loop{0, std::nullopt}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::Load{0, nullptr}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::KeyLock{0, true, nullptr}));
    EXPECT_FALSE(engine::carries_non_finite(Cmd::DetachRecorder{}));
}

}  // namespace
