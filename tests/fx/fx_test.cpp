/*
 * Tests fx::Fx, a per-frame stereo processor with three switchable effects: index 0 is a delay, 1
 * an echo and 2 a flanger. Effect times follow a beat length, clamped to 0.2–1.2 s, through
 * selector_index. Each effect fades in and out through a gate. After the last switch goes off, a
 * tail counter lets the lines ring for 12 × rate frames, then clears them and returns the
 * processor to idle, where input passes bit for bit. rebuild creates a processor at a new rate
 * that keeps the settings and starts from empty state.
 */
#include "fx/fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// NaN is fed in as a sample, a selector, a beat length and a feedback value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool bit_equal(fx::Frame a, fx::Frame b) {
    return std::memcmp(&a.l, &b.l, sizeof a.l) == 0 && std::memcmp(&a.r, &b.r, sizeof a.r) == 0;
}

// The fixed seed gives every Noise object the same stream, so two runs of echo_run can be compared
// bit for bit.
struct Noise {
    std::mt19937 rng{11};
    std::uniform_real_distribution<float> u{-1, 1};
    fx::Frame operator()() { return {u(rng), u(rng)}; }
};

bool all_zero(const fx::DelayLine& line) {
    for (const fx::Frame& f : line.frames) {
        if (f.l != 0.0f || f.r != 0.0f) return false;
    }
    return true;
}

TEST(Fx, NewProcessorAt44100) {
    const fx::Fx fx(44100.0f);
    EXPECT_EQ(fx.params, fx::FxParams{});
    EXPECT_EQ(fx.rate, 44100.0f);
    EXPECT_EQ(fx.beat, 0.5f);
    EXPECT_EQ(fx.delay_line.size(), 211680u);
    EXPECT_EQ(fx.echo_line.size(), 211680u);
    EXPECT_EQ(fx.flanger_line.size(), 882u);
    EXPECT_EQ(fx.delay_samples, 11025.0f);
    EXPECT_EQ(fx.echo_samples, 16537.5f);
    EXPECT_EQ(fx.tail, 0u);
    EXPECT_EQ(fx.phase, 0.0f);
    EXPECT_TRUE(fx.idle());
    EXPECT_TRUE(all_zero(fx.delay_line));
}

TEST(Fx, TinyRatesStillGetFourFrameLines) {
    // 0.02 × 100 gives only 2 frames, so the flanger line is raised to its minimum of 4. The delay
    // line stays at 4.8 × 100 = 480 frames.
    const fx::Fx fx(100.0f);
    EXPECT_EQ(fx.flanger_line.size(), 4u);
    EXPECT_EQ(fx.delay_line.size(), 480u);
}

TEST(Fx, SelectorIndex) {
    // The cases show rounding to nearest with halves going up, clamping to 0..5, and NaN mapping
    // to 0.
    const std::pair<float, std::size_t> cases[] = {
        {0, 0},   {0.49f, 0}, {0.5f, 1}, {1.5f, 2}, {2, 2},     {2.5f, 3},  {2.49f, 2},
        {4.6f, 5}, {5.5f, 5}, {7, 5},    {-0.3f, 0}, {-0.6f, 0}, {-7, 0},   {kNaN, 0},
        {std::numeric_limits<float>::infinity(), 5}, {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& [selector, index] : cases) EXPECT_EQ(fx::selector_index(selector), index) << selector;
}

TEST(Fx, BeatLengthIsClamped) {
    // The beat is clamped to 0.2–1.2 s, and negative or NaN lengths become 0.2 s.
    const std::pair<float, float> cases[] = {
        {0.1f, 0.2f}, {0.2f, 0.2f}, {0.5f, 0.5f}, {1.2f, 1.2f}, {3.0f, 1.2f}, {-1.0f, 0.2f}, {kNaN, 0.2f}};
    for (const auto& [seconds, used] : cases) {
        fx::Fx fx(8000.0f);
        fx.set_beat(seconds);
        EXPECT_EQ(fx.beat, used) << seconds;
    }
}

TEST(Fx, IdleProcessorPassesEverySampleBitExactly) {
    fx::Fx fx(44100.0f);
    // A copy is taken before processing so the state after it can be checked as untouched. Write
    // positions staying at 0 show that idle processing never writes to the lines.
    const fx::Fx before = fx;
    Noise noise;
    std::vector<fx::Frame> inputs = {{0.0f, -0.0f}, {kNaN, 1e-40f}, {std::numeric_limits<float>::infinity(), -3.0f}};
    for (int i = 0; i < 5000; ++i) inputs.push_back(noise());
    for (const fx::Frame& x : inputs) ASSERT_TRUE(bit_equal(fx.process(x), x));
    EXPECT_EQ(fx.delay_samples, before.delay_samples);
    EXPECT_EQ(fx.delay_line.write, 0u);
    EXPECT_EQ(fx.flanger_line.write, 0u);
    EXPECT_EQ(fx.gates, before.gates);
    EXPECT_EQ(fx.wet, before.wet);
}

// Frames from an impulse to the loudest wet sample, after the gate has opened
// and the smoothed time has settled. In 32-bit float the glide stops once its
// step falls below half a unit in the last place: within 0.01 % of the target.
long first_repeat(fx::Fx& fx) {
    // 200000 silent frames let the gate open fully and the smoothed time settle before the
    // impulse. If no wet sample rises above zero, the result stays −1.
    for (int i = 0; i < 200000; ++i) fx.process({});
    fx.process({1.0f, 1.0f});
    long best = -1;
    float peak = 0;
    for (long t = 1; t < static_cast<long>(fx.delay_line.size()); ++t) {
        const float y = std::abs(fx.process({}).l);
        if (y > peak) {
            peak = y;
            best = t;
        }
    }
    return best;
}

TEST(Fx, DelayTimeFollowsTheSelectorAndTheBeat) {
    constexpr float rate = 48000.0f;
    struct Case {
        float selector;
        float beat;
        long frames;
    };
    // At 48 kHz with a 0.5 s beat, selectors 0 to 5 give 1/8, 1/4, 1/2, 3/4, 1 and 2 beats. A 3.0
    // s beat is clamped to 1.2 s, so it gives the same 2 × 1.2 × 48000 = 115200 frames.
    const Case cases[] = {
        {0, 0.5f, 3000},  {1, 0.5f, 6000},  {2, 0.5f, 12000},   {2.5f, 0.5f, 18000}, {-0.3f, 0.5f, 3000},
        {4, 0.5f, 24000}, {7, 0.5f, 48000}, {5, 1.2f, 115200},  {5, 3.0f, 115200},
    };
    for (const Case& c : cases) {
        fx::Fx fx(rate);
        fx::FxParams p;
        p.on[0] = true;
        p.amount[0] = 1.0f;
        p.delay_time = c.selector;
        fx.set_params(p);
        fx.set_beat(c.beat);
        // The tolerance of 1 + frames/10000 covers the glide's residual of up to 0.01 % plus one
        // frame.
        EXPECT_NEAR(first_repeat(fx), c.frames, 1 + c.frames / 10000)
            << "selector " << c.selector << ", beat " << c.beat;
    }
}

TEST(Fx, EchoComesThreeQuartersOfABeatLater) {
    for (float beat : {0.2f, 0.5f, 1.2f}) {
        fx::Fx fx(48000.0f);
        fx::FxParams p;
        p.on[1] = true;
        fx.set_params(p);
        fx.set_beat(beat);
        const long frames = std::lround(0.75 * beat * 48000);
        EXPECT_NEAR(first_repeat(fx), frames, 1 + frames / 10000) << "beat " << beat;
    }
}

// This runs at 8000 Hz with the default half-beat delay. 20000 silent frames open the gate before
// the impulse is sent.
TEST(Fx, DelayRepeatsFallWithFixedFeedbackAndAreHeardAtTheAmount) {
    fx::Fx fx(8000.0f);
    fx::FxParams p;
    p.on[0] = true;
    p.amount[0] = 0.8f;
    fx.set_params(p);
    for (int i = 0; i < 20000; ++i) fx.process({});
    fx.process({1.0f, -1.0f});
    std::vector<fx::Frame> out;
    for (int i = 0; i < 4000; ++i) out.push_back(fx.process({}));
    // Half a beat of 0.5 s at 8000 Hz: 2000 frames.
    EXPECT_NEAR(out[1999].l, 0.8f, 1e-4f);
    EXPECT_NEAR(out[1999].r, -0.8f, 1e-4f);
    // The second repeat comes another 2000 frames later, scaled by the fixed feedback: 0.8 × 0.45
    // = 0.36.
    EXPECT_NEAR(out[3999].l, 0.8f * 0.45f, 1e-4f);
    // Halfway between the impulse and the first repeat the output must still be silent.
    EXPECT_EQ(out[1000].l, 0.0f);
}

// A constant input settles the comb at v = x / (1 − 0.55); with amount 0.7 the
// output is (1 − 0.35) × x + 0.49 × v.
TEST(Fx, FlangerCombSettlesOnAConstant) {
    fx::Fx fx(44100.0f);
    fx::FxParams p;
    p.on[2] = true;
    fx.set_params(p);
    fx::Frame y;
    // With a constant input every tap of the sweeping line holds the same value, so the output
    // settles despite the modulation. Right is half of left because the processing is linear.
    for (int i = 0; i < 44100; ++i) y = fx.process({1.0f, 0.5f});
    const float v = 1.0f / (1.0f - 0.55f);
    EXPECT_NEAR(y.l, 0.65f + 0.49f * v, 1e-4f);
    EXPECT_NEAR(y.r, 0.5f * (0.65f + 0.49f * v), 1e-4f);
}

// Output of an echo-only processor driven by the same noise.
std::vector<fx::Frame> echo_run(float feedback) {
    // Uses the same noise stream on every call, so runs that differ only in feedback can be
    // compared bit for bit.
    fx::Fx fx(8000.0f);
    fx::FxParams p;
    p.on[1] = true;
    p.echo_feedback = feedback;
    fx.set_params(p);
    Noise noise;
    std::vector<fx::Frame> out;
    for (int i = 0; i < 20000; ++i) out.push_back(fx.process(noise()));
    return out;
}

bool same_output(const std::vector<fx::Frame>& a, const std::vector<fx::Frame>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!bit_equal(a[i], b[i])) return false;
    }
    return true;
}

TEST(Fx, EchoFeedbackIsClampedToZeroThroughNinetyFivePercent) {
    const auto at_max = echo_run(0.95f);
    EXPECT_TRUE(same_output(echo_run(1.5f), at_max));
    EXPECT_FALSE(same_output(echo_run(0.9f), at_max));
    const auto at_zero = echo_run(0.0f);
    EXPECT_TRUE(same_output(echo_run(-1.0f), at_zero));
    EXPECT_TRUE(same_output(echo_run(kNaN), at_zero));
    EXPECT_FALSE(same_output(echo_run(0.1f), at_zero));
}

TEST(Fx, EchoRepeatsStayBoundedAtFullFeedback) {
    // 1.5 is clamped to 0.95, so the repeats decay instead of growing.
    const auto out = echo_run(1.5f);
    for (const fx::Frame& f : out) {
        ASSERT_TRUE(std::isfinite(f.l) && std::isfinite(f.r));
        ASSERT_LT(std::abs(f.l), 8.0f);
    }
}

// Frames between two wraps of the flanger sweep.
TEST(Fx, FlangerSweepPeriodIsTheSelectedNumberOfBeats) {
    constexpr float rate = 8000.0f;
    for (float selector : {0.0f, 1.0f, 2.0f, 3.4f, 4.0f, 5.0f, 9.0f}) {
        fx::Fx fx(rate);
        fx::FxParams p;
        p.on[2] = true;
        p.flanger_sweep = selector;
        fx.set_params(p);
        // The expected period in frames is FLANGER_BEATS for the clamped selector × the default
        // 0.5 s beat × rate. A wrap shows up as the phase decreasing.
        const double period = fx::FLANGER_BEATS[fx::selector_index(selector)] * 0.5 * rate;
        std::vector<long> wraps;
        float last = fx.phase;
        // The loop gives up after four periods, so a sweep that never wraps fails the size check
        // instead of hanging.
        for (long t = 0; wraps.size() < 3 && t < 4 * static_cast<long>(period); ++t) {
            fx.process({0.1f, 0.1f});
            if (fx.phase < last) wraps.push_back(t);
            last = fx.phase;
        }
        ASSERT_EQ(wraps.size(), 3u) << "selector " << selector;
        EXPECT_NEAR(static_cast<double>(wraps[1] - wraps[0]), period, period * 1e-3 + 1) << "selector " << selector;
        EXPECT_NEAR(static_cast<double>(wraps[2] - wraps[1]), period, period * 1e-3 + 1) << "selector " << selector;
    }
}

// With the switch off the flanger's gate falls below 1e-4 in about 92 ms; from
// then on its sweep stops and the output is the dry signal.
TEST(Fx, FlangerFadesToDryAboutNinetyTwoMillisecondsAfterSwitchOff) {
    constexpr float rate = 44100.0f;
    fx::Fx fx(rate);
    fx::FxParams p;
    p.on[2] = true;
    fx.set_params(p);
    Noise noise;
    bool wet_heard = false;
    for (int i = 0; i < 10000; ++i) {
        const fx::Frame x = noise();
        if (!bit_equal(fx.process(x), x)) wet_heard = true;
    }
    ASSERT_TRUE(wet_heard);
    p.on[2] = false;
    fx.set_params(p);
    long sweep_stopped = -1;
    long last_wet = -1;
    for (long t = 0; t < 20000; ++t) {
        const float phase = fx.phase;
        const fx::Frame x = noise();
        if (!bit_equal(fx.process(x), x)) last_wet = t;
        if (fx.phase == phase && sweep_stopped < 0) sweep_stopped = t;
    }
    ASSERT_GE(sweep_stopped, 0);
    // ln(10⁴) ≈ 9.21, so an exponential gate with a 10 ms time constant reaches 1e-4 after about
    // 4062 frames at 44.1 kHz.
    const double expected = 9.21 * 0.01 * rate;
    EXPECT_NEAR(static_cast<double>(sweep_stopped), expected, 0.01 * expected);
    // The output must already be dry before the sweep stops.
    EXPECT_LT(last_wet, sweep_stopped);
}

// After the last switch goes off, the lines ring for exactly 12 × rate frames;
// the last of those frames clears them and is processed with cleared lines.
TEST(Fx, TailLastsTwelveSecondsThenClearsTheLinesAndGoesIdle) {
    constexpr float rate = 8000.0f;
    constexpr long tail = 12 * 8000;
    fx::Fx fx(rate);
    fx::FxParams p;
    p.on = {true, true, true};
    fx.set_params(p);
    Noise noise;
    for (int i = 0; i < 4000; ++i) fx.process(noise());
    // While any switch is on, the tail counter stays at its full 12 × rate frames.
    EXPECT_EQ(fx.tail, static_cast<std::uint32_t>(tail));

    p.on = {false, false, false};
    fx.set_params(p);
    // This loop runs tail − 1 frames, so the counter reaches 1 while the delay still rings; the
    // next frame is the last one of the tail.
    for (long t = 1; t < tail; ++t) {
        const fx::Frame y = fx.process({});
        if (t == tail - 1) {
            EXPECT_EQ(fx.tail, 1u);
            EXPECT_NE(y.l, 0.0f) << "the delay still rings on the frame before the end";
            EXPECT_FALSE(all_zero(fx.delay_line));
        }
    }
    const fx::Frame last = fx.process({});
    EXPECT_EQ(fx.tail, 0u);
    EXPECT_EQ(last.l, 0.0f);
    EXPECT_EQ(last.r, 0.0f);
    EXPECT_TRUE(all_zero(fx.flanger_line));
    EXPECT_TRUE(fx.idle());

    // The delay and echo lines are cleared over the following frames (a 4.8-s line at
    // 16 frames per frame: 2400 frames), while the output already equals the input.
    const float phase = fx.phase;
    for (int i = 0; i < 3000; ++i) {
        const fx::Frame x = noise();
        ASSERT_TRUE(bit_equal(fx.process(x), x)) << "frame " << i << " after the tail";
    }
    // An unchanged phase shows that the sweep no longer advances once idle.
    EXPECT_EQ(fx.phase, phase);
    EXPECT_TRUE(all_zero(fx.delay_line));
    // The echo line was cleared but for the last frame's write of its feedback band.
    const std::uint32_t just_written = fx.echo_line.write == 0 ? fx.echo_line.size() - 1 : fx.echo_line.write - 1;
    for (std::uint32_t i = 0; i < fx.echo_line.size(); ++i) {
        if (i == just_written) continue;
        ASSERT_EQ(fx.echo_line.frames[i].l, 0.0f) << "echo frame " << i;
        ASSERT_EQ(fx.echo_line.frames[i].r, 0.0f) << "echo frame " << i;
    }
}

// Switched on again while the lines of an ended tail are still being cleared, the effects
// start from silence: nothing of the old sound comes back.
TEST(Fx, SwitchingOnRightAfterTheTailEndsHearsNothingOld) {
    constexpr float rate = 8000.0f;
    fx::Fx fx(rate);
    fx::FxParams p;
    p.on = {true, true, false};
    // Maximum echo feedback keeps the old repeats loud, so any leftover would clearly exceed the
    // limit checked below.
    p.echo_feedback = 0.95f;
    fx.set_params(p);
    Noise noise;
    for (int i = 0; i < 8000; ++i) fx.process(noise());
    p.on = {false, false, false};
    fx.set_params(p);
    // The 100 idle frames end well inside the 2400 frames needed to clear the delay and echo
    // lines, so the effects are switched on while clearing is still in progress.
    for (long t = 0; t < 12L * 8000 + 100; ++t) fx.process({});  // the tail, then 100 idle frames
    p.on = {true, true, false};
    fx.set_params(p);
    // Only what the echo band's filters still hold can come out, far below the old repeats.
    float loudest = 0;
    for (int i = 0; i < 3 * 8000; ++i) {
        const fx::Frame y = fx.process({});
        loudest = std::max({loudest, std::abs(y.l), std::abs(y.r)});
    }
    EXPECT_LT(loudest, 1e-4f);
}

TEST(Fx, SwitchingOnDuringTheTailKeepsTheLineContents) {
    fx::Fx fx(8000.0f);
    fx::FxParams p;
    p.on[0] = true;
    fx.set_params(p);
    Noise noise;
    for (int i = 0; i < 3000; ++i) fx.process(noise());
    p.on[0] = false;
    fx.set_params(p);
    // 1000 frames is far less than the 96000-frame tail, so the lines still hold the earlier
    // noise.
    for (int i = 0; i < 1000; ++i) fx.process({});
    EXPECT_GT(fx.tail, 0u);
    p.on[0] = true;
    fx.set_params(p);
    // The first repeat of what went in before the switch-off is still heard.
    bool heard = false;
    for (int i = 0; i < 2000; ++i) {
        if (fx.process({}).l != 0.0f) heard = true;
    }
    EXPECT_TRUE(heard);
    // Switching back on reloads the tail counter to its full length.
    EXPECT_EQ(fx.tail, 12u * 8000u);
}

TEST(Fx, ChannelsStayApart) {
    fx::Fx fx(44100.0f);
    fx::FxParams p;
    p.on = {true, true, true};
    fx.set_params(p);
    for (int i = 0; i < 30000; ++i) {
        // Exact zero on the right is required: silence stays silent unless left leaks into right
        // through a line or feedback path.
        const fx::Frame y = fx.process({std::sin(0.03f * static_cast<float>(i)), 0.0f});
        ASSERT_EQ(y.r, 0.0f) << "frame " << i;
    }
}

TEST(Fx, RebuildKeepsSettingsAndClampedBeatAndStartsAfresh) {
    fx::Fx old(44100.0f);
    fx::FxParams p;
    p.on = {true, false, true};
    p.amount = {0.1f, 0.2f, 0.3f};
    p.delay_time = 4;
    old.set_params(p);
    old.set_beat(0.9f);
    Noise noise;
    for (int i = 0; i < 5000; ++i) old.process(noise());

    for (auto [beat, used] : {std::pair{0.9f, 0.9f}, std::pair{5.0f, 1.2f}, std::pair{0.05f, 0.2f}}) {
        // The beat is assigned directly, bypassing set_beat, so the clamping seen below must come
        // from rebuild itself.
        old.beat = beat;
        const fx::Fx fresh = fx::rebuild(old, 48000.0f);
        EXPECT_EQ(fresh.params, p);
        EXPECT_EQ(fresh.beat, used);
        EXPECT_EQ(fresh.rate, 48000.0f);
        EXPECT_EQ(fresh.delay_line.size(), 230400u);
        EXPECT_EQ(fresh.flanger_line.size(), 960u);
        // 12000 frames is 0.25 s at 48 kHz, the same start as a new processor, whatever the
        // selector (4) or the beat. The delay time glides to its target only while frames are
        // processed.
        EXPECT_EQ(fresh.delay_samples, 12000.0f);
        EXPECT_EQ(fresh.gates, (std::array<float, 3>{}));
        EXPECT_EQ(fresh.tail, 0u);
        EXPECT_TRUE(all_zero(fresh.delay_line));
    }
}

}  // namespace
