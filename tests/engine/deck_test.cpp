// Deck playback: speed, glide, fade, interpolation, loops, reverse, ends of the track, key lock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine_fixture.h"

using engine::Deck;
using engine_test::dc_track;
using engine_test::make_track;

namespace {

// Output rate for every block in this file. A track at the same rate advances one frame per output
// frame, so steps below are track_rate / 44100 times the speed.
constexpr float OUT_RATE = 44100.0f;

// A deck playing `track` at full fade from `pos`.
Deck playing_deck(engine_test::TrackRef track, double pos) {
    Deck deck;
    deck.track = std::move(track);
    deck.pos = pos;
    deck.playing = true;
    // Full fade skips the fade-in ramp, so the first output frame already plays at the track's
    // level. DeckFade builds its deck by hand to start from the default fade instead.
    deck.fade = 1.0f;
    return deck;
}

// Fresh buffers per call mean the only state carried from one block to the next is what lives in
// the Deck. The returned vector is the interleaved left/right output.
std::vector<float> block(Deck& deck, std::size_t frames) {
    std::vector<float> scratch, stretched;
    scratch.reserve(16384);
    stretched.reserve(16384);
    engine::deck_block(deck, OUT_RATE, frames, scratch, stretched);
    return scratch;
}

// scratch starts with 999 samples of 3.0. deck_block must resize it to 2 × 37 = 74 and write
// silence when there is no track, and zero frames leaves it empty.
TEST(DeckBlock, FillsExactlyTwoSamplesPerFrame) {
    Deck empty;
    std::vector<float> scratch(999, 3.0f), stretched;
    engine::deck_block(empty, OUT_RATE, 37, scratch, stretched);
    ASSERT_EQ(scratch.size(), 74u);
    for (float v : scratch) EXPECT_EQ(v, 0.0f);
    engine::deck_block(empty, OUT_RATE, 0, scratch, stretched);
    EXPECT_TRUE(scratch.empty());
}

struct StepCase {
    std::string name;
    std::uint32_t track_rate;
    double rate;
    double bend;
    bool reverse;
    double expected_step;
};

class DeckStep : public testing::TestWithParam<StepCase> {};

TEST_P(DeckStep, AdvancesByTrackRateOverOutputRateTimesSpeed) {
    const auto& c = GetParam();
    // Starting mid-way in a 100000-frame track keeps ten steps in either direction far from both
    // ends, so the end-of-track stop never interferes.
    Deck deck = playing_deck(dc_track(100000, 0, 0, c.track_rate), 50000);
    deck.rate = c.rate;
    deck.bend = c.bend;
    deck.reverse = c.reverse;
    block(deck, 10);
    EXPECT_NEAR(deck.pos, 50000 + 10 * c.expected_step, 1e-9);
}

// The step is track_rate / OUT_RATE × rate × (1 + bend), negated in reverse. For Track48kBent that
// is 48000 / 44100 × 1 × 1.04. For ReverseBentSlow it is 0.5 × (1 − 0.5) = 0.25, played backwards
// as −0.25.
INSTANTIATE_TEST_SUITE_P(
    Speeds, DeckStep,
    testing::Values(StepCase{"Normal", 44100, 1.0, 0.0, false, 1.0},
                    StepCase{"Track48k", 48000, 1.0, 0.0, false, 48000.0 / 44100.0},
                    StepCase{"Track48kBent", 48000, 1.0, 0.04, false, 48000.0 / 44100.0 * 1.04},
                    StepCase{"Rate103", 44100, 1.03, 0.0, false, 1.03},
                    StepCase{"Reverse", 44100, 1.0, 0.0, true, -1.0},
                    StepCase{"ReverseBentSlow", 44100, 0.5, -0.5, true, -0.25}),
    [](const auto& info) { return info.param.name; });

// ramp holds a target rate and a per-frame step. The rate moves one step toward the target each
// frame, and ramp is cleared on arrival. From 1.0 to 1 + 100 step takes exactly 100 frames, split
// here into two blocks of 50.
TEST(DeckGlide, RampsLinearlyAndStopsOnTarget) {
    Deck deck;  // no track: glides still run
    const double step = 1.0 / 1024;  // exact in binary, so the steps add up exactly
    deck.ramp = std::pair{1.0 + 100 * step, step};
    block(deck, 50);
    EXPECT_EQ(deck.rate, 1.0 + 50 * step);
    ASSERT_TRUE(deck.ramp.has_value());
    block(deck, 50);
    EXPECT_EQ(deck.rate, 1.0 + 100 * step);
    EXPECT_FALSE(deck.ramp.has_value());
    // The step stays positive going down: the direction comes from comparing the target with the
    // current rate. Falling from 1 + 100 step, 60 frames leave 1 + 40 step.
    deck.ramp = std::pair{1.0, step};
    block(deck, 60);
    EXPECT_EQ(deck.rate, 1.0 + 40 * step);
    block(deck, 40);
    EXPECT_EQ(deck.rate, 1.0);
    EXPECT_FALSE(deck.ramp.has_value());
}

// The rate already equals the target 1.0, the rate the glide above starts from. The glide
// therefore ends on its first frame however small the step, instead of creeping for ages.
TEST(DeckGlide, TinyStepEndsOnTheNextFrame) {
    Deck deck;
    deck.ramp = std::pair{1.0, 1e-12};
    block(deck, 1);
    EXPECT_EQ(deck.rate, 1.0);
    EXPECT_FALSE(deck.ramp.has_value());
}

TEST(DeckFade, RisesOver220FramesThenFallsAndFreezes) {
    Deck deck;
    // Left is a constant 0.5 and right −0.5, so each output sample is ±0.5 times the current fade.
    deck.track = dc_track(100000, 0.5f, -0.5f);
    deck.pos = 1000;
    deck.playing = true;
    // fade starts at zero and gains 1/220 per frame, clamped at 1. Output frame k carries (k + 1)
    // / 220 of the level, so frame 219 is the first at full level.
    const auto rise = block(deck, 230);
    for (std::size_t k = 0; k < 230; ++k) {
        const float fade = std::min(1.0f, static_cast<float>(k + 1) / 220.0f);
        EXPECT_NEAR(rise[2 * k], 0.5f * fade, 1e-5f) << k;
        EXPECT_NEAR(rise[2 * k + 1], -0.5f * fade, 1e-5f) << k;
    }
    // Stopping runs the same ramp downwards while the position keeps advancing, so the tail of the
    // sound fades instead of clicking.
    deck.playing = false;
    const double pos_at_stop = deck.pos;
    const auto fall = block(deck, 230);
    for (std::size_t k = 0; k < 220; ++k)
        EXPECT_NEAR(fall[2 * k], 0.5f * (1.0f - static_cast<float>(k + 1) / 220.0f), 1e-5f) << k;
    EXPECT_EQ(deck.fade, 0.0f);
    // Frame 225 lies past the 220 or 221 frames of the fade-out, so it must already be silent.
    EXPECT_EQ(fall[2 * 225], 0.0f);
    // The position moved while fading out (the last step of the float fade may take
    // one frame more), then froze.
    const double moved = deck.pos - pos_at_stop;
    EXPECT_TRUE(moved == 220 || moved == 221) << moved;
    // With fade at zero the deck is frozen: further blocks don't move the position.
    const double frozen = deck.pos;
    block(deck, 100);
    EXPECT_EQ(deck.pos, frozen);
}

TEST(DeckRead, CatmullRomBetweenFramesAndSilenceOutsideTheTrack) {
    const std::vector<float> v = {0.3f, -0.2f, 0.6f, 0.1f, 0.4f};
    // Right is the negated left, so one expected value checks both channels.
    auto track = make_track(v.size(), 44100, [&](std::size_t k) { return std::pair{v[k], -v[k]}; });
    // The same Catmull-Rom cubic the deck should apply to the four frames around floor(pos), with
    // t the fractional part. For pos 1.25, frames 0 to 3 are used with t = 0.25.
    auto cubic = [](float t, float ym1, float y0, float y1, float y2) {
        const float a1 = 0.5f * (y1 - ym1);
        const float a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
        return y0 + t * (a1 + t * (a2 + t * a3));
    };
    struct Case {
        double pos;
        float expected;
    };
    const std::vector<Case> cases = {
        {0.0, 0.3f},                                     // on a frame
        {0.5, cubic(0.5f, 0.0f, 0.3f, -0.2f, 0.6f)},     // frame -1 reads as silence
        {1.25, cubic(0.25f, 0.3f, -0.2f, 0.6f, 0.1f)},   // inside
        {3.75, cubic(0.75f, 0.6f, 0.1f, 0.4f, 0.0f)},    // frame past the last reads as silence
    };
    for (const auto& c : cases) {
        // A fresh deck at full fade for every case makes out[0] the plain interpolated sample,
        // with no fade scaling.
        Deck deck = playing_deck(track, c.pos);
        const auto out = block(deck, 1);
        EXPECT_NEAR(out[0], c.expected, 1e-6f) << c.pos;
        EXPECT_NEAR(out[1], -c.expected, 1e-6f) << c.pos;
    }
}

struct LoopCase {
    std::string name;
    double pos;
    bool ping_pong;
    bool reverse;
    std::pair<double, double> range;
    double expected_pos;
    bool expected_backwards;
};

class DeckLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(DeckLoop, OneFrame) {
    const auto& c = GetParam();
    // A silent track is enough, since only position and direction are checked after one frame at
    // speed 1.
    Deck deck = playing_deck(dc_track(100000, 0, 0), c.pos);
    deck.loop_range = c.range;
    deck.ping_pong = c.ping_pong;
    deck.reverse = c.reverse;
    block(deck, 1);
    EXPECT_DOUBLE_EQ(deck.pos, c.expected_pos);
    EXPECT_EQ(deck.backwards, c.expected_backwards);
}

// WrapAtEnd: 2000.5 is past the end and wraps one length back to 1000.5. BounceAtEnd reflects to 2
// × 2000 − 2000.5 = 1999.5 and sets backwards. In reverse, 999.25 wraps to 1999.25 or reflects to
// 1000.75. A position far past the loop (5001) wraps only one length to 4001, while a bounce
// clamps it to the start. Empty or inverted ranges play on as if there were no loop.
INSTANTIATE_TEST_SUITE_P(
    Loops, DeckLoop,
    testing::Values(LoopCase{"WrapAtEnd", 1999.5, false, false, {1000, 2000}, 1000.5, false},
                    LoopCase{"BounceAtEnd", 1999.5, true, false, {1000, 2000}, 1999.5, true},
                    LoopCase{"WrapAtStartInReverse", 1000.25, false, true, {1000, 2000}, 1999.25, false},
                    LoopCase{"BounceAtStartInReverse", 1000.25, true, true, {1000, 2000}, 1000.75, true},
                    LoopCase{"InsideUntouched", 1500, false, false, {1000, 2000}, 1501, false},
                    LoopCase{"FarBehindWrapsOneLength", 5000, false, false, {1000, 2000}, 4001, false},
                    LoopCase{"FarBehindBounceClampsToStart", 5000, true, false, {1000, 2000}, 1000, true},
                    LoopCase{"EmptyLoopIgnored", 2999.5, false, false, {2000, 2000}, 3000.5, false},
                    LoopCase{"InvertedLoopIgnored", 2999.5, true, false, {3000, 1000}, 3000.5, false}),
    [](const auto& info) { return info.param.name; });

TEST(DeckLoop, BouncesBackAndForth) {
    Deck deck = playing_deck(dc_track(100000, 0, 0), 1000);
    deck.loop_range = std::pair{1000.0, 1010.0};
    deck.ping_pong = true;
    std::vector<double> seen;
    // Thirty one-frame blocks cover three passes of the ten-frame loop, and every position must
    // stay inside [1000, 1010].
    for (int i = 0; i < 30; ++i) {
        block(deck, 1);
        seen.push_back(deck.pos);
        EXPECT_GE(deck.pos, 1000.0);
        EXPECT_LE(deck.pos, 1010.0);
    }
    EXPECT_EQ(seen[8], 1009.0);
    EXPECT_EQ(seen[9], 1010.0 - 0.0);  // reflected at the end: 2 × 1010 − 1010
    EXPECT_EQ(seen[10], 1009.0);       // now travelling backwards
}

TEST(DeckLoop, InactiveLoopClearsBounceDirection) {
    Deck deck = playing_deck(dc_track(100000, 0, 0), 1500);
    deck.backwards = true;
    // An inverted range counts as no loop, as in InvertedLoopIgnored.
    deck.loop_range = std::pair{2000.0, 1000.0};
    block(deck, 1);
    EXPECT_FALSE(deck.backwards);
    EXPECT_EQ(deck.pos, 1499.0);  // this frame still travelled backwards
    block(deck, 1);
    EXPECT_EQ(deck.pos, 1500.0);  // forwards again
}

struct EndCase {
    std::string name;
    double pos;
    bool reverse;
    double expected_pos;
};

class DeckEnd : public testing::TestWithParam<EndCase> {};

TEST_P(DeckEnd, StopsOnTheEdge) {
    const auto& c = GetParam();
    // Twenty frames from 990 would pass frame 999, the last of the 1000-frame track, and reverse
    // from 10 would pass 0. The deck clamps to that edge, stops and starts fading. Fewer than 220
    // frames remain after the stop, so the fade can't finish within this block.
    Deck deck = playing_deck(dc_track(1000, 0.5f, 0.5f), c.pos);
    deck.reverse = c.reverse;
    block(deck, 20);
    EXPECT_EQ(deck.pos, c.expected_pos);
    EXPECT_FALSE(deck.playing);
    EXPECT_LT(deck.fade, 1.0f);  // fading out
    EXPECT_GT(deck.fade, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Ends, DeckEnd,
                         testing::Values(EndCase{"ForwardReachesLastFrame", 990.0, false, 999.0},
                                         EndCase{"ReverseReachesZero", 10.0, true, 0.0}),
                         [](const auto& info) { return info.param.name; });

TEST(DeckEnd, EmptyTrackStaysAtZero) {
    // A zero-length track has no last frame: the deck stays at 0, stops at once and outputs only
    // silence.
    Deck deck = playing_deck(dc_track(0, 0, 0), 0);
    const auto out = block(deck, 4);
    EXPECT_EQ(deck.pos, 0.0);
    EXPECT_FALSE(deck.playing);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(DeckKeyLock, TransposeFactorAndSmallChangesIgnored) {
    Deck deck = playing_deck(dc_track(100000, 0.1f, 0.1f), 100);
    deck.stretcher = platform::Stretcher::create(2, 44100);
    ASSERT_NE(deck.stretcher, nullptr);
    deck.keylock = true;
    deck.rate = 1.1;
    block(deck, 64);
    EXPECT_NEAR(deck.last_transpose, 0.90909f, 1e-5f);
    EXPECT_NEAR(deck.stretcher->pitch_scale(), 0.90909, 0.5 / 4096);
    deck.rate = 1.100005;
    block(deck, 64);
    EXPECT_EQ(deck.last_transpose, static_cast<float>(1 / 1.1));  // not passed on
    deck.bend = 0.1;
    block(deck, 64);
    EXPECT_EQ(deck.last_transpose, static_cast<float>(1 / (1.1 * 1.100005)));
    EXPECT_NEAR(deck.stretcher->pitch_scale(), 1 / (1.1 * 1.100005), 0.5 / 4096);
}

// The stretcher's input plus output latency, in output frames, becomes track frames as frames ×
// track_rate / OUT_RATE × rate, with bend left out. reverse and backwards each flip the sign, so
// both together point forwards again. With no stretcher or no track the latency is 0.
TEST(DeckKeyLock, LatencyInTrackFramesFollowsRateAndDirection) {
    Deck deck = playing_deck(dc_track(100000, 0, 0, 48000), 100);
    EXPECT_EQ(engine::keylock_latency(deck, OUT_RATE), 0.0);  // no stretcher
    deck.stretcher = platform::Stretcher::create(2, 44100);
    ASSERT_NE(deck.stretcher, nullptr);
    const double frames = static_cast<double>(deck.stretcher->input_latency() + deck.stretcher->output_latency());
    deck.rate = 1.2;
    deck.bend = 0.5;  // not part of the latency
    EXPECT_DOUBLE_EQ(engine::keylock_latency(deck, OUT_RATE), frames * 48000.0 / 44100.0 * 1.2);
    deck.reverse = true;
    EXPECT_DOUBLE_EQ(engine::keylock_latency(deck, OUT_RATE), -frames * 48000.0 / 44100.0 * 1.2);
    deck.backwards = true;  // reverse and bouncing back: forwards again
    EXPECT_DOUBLE_EQ(engine::keylock_latency(deck, OUT_RATE), frames * 48000.0 / 44100.0 * 1.2);
    deck.track.reset();
    EXPECT_EQ(engine::keylock_latency(deck, OUT_RATE), 0.0);
}

// With key lock at rate 1, the deck's sound comes out delayed by the latency, which the
// position ran ahead by: what is heard at the published position is the track there.
TEST(DeckKeyLock, OutputIsTheTrackDelayedByTheLatency) {
    // A single impulse sits at track frame 60000. Starting at 50000 at speed 1, it would be heard
    // at output frame 10000 without key lock; with key lock it arrives latency frames later.
    auto track = make_track(200000, 44100, [](std::size_t k) {
        const float v = (k == 60000) ? 1.0f : 0.0f;
        return std::pair{v, v};
    });
    Deck deck = playing_deck(track, 50000);
    deck.stretcher = platform::Stretcher::create(2, 44100);
    ASSERT_NE(deck.stretcher, nullptr);
    deck.keylock = true;
    // On a 44100 Hz track at rate 1, latency in track frames equals latency in output frames, so
    // it can be added straight to the output index.
    const auto latency = static_cast<std::size_t>(engine::keylock_latency(deck, OUT_RATE));
    std::vector<float> scratch, stretched;
    std::vector<float> all;
    // Forty blocks of 512 give 20480 output frames, carried in one stretcher across blocks just as
    // a stream would.
    for (int b = 0; b < 40; ++b) {
        engine::deck_block(deck, OUT_RATE, 512, scratch, stretched);
        all.insert(all.end(), scratch.begin(), scratch.end());
    }
    // The index of the loudest left sample is kept, with ties staying at the earliest frame.
    std::size_t loudest = 0;
    for (std::size_t k = 0; k < all.size() / 2; ++k)
        if (std::abs(all[2 * k]) > std::abs(all[2 * loudest])) loudest = k;
    EXPECT_EQ(loudest, 10000 + latency);
}

}  // namespace
