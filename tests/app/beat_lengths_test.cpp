/*
 * Checks when the frame and send_beat_lengths send a BeatLength command for each deck. The beat is
 * 60 / (BPM × (1 + pitch)) seconds, or 0.5 s for a deck with no tempo, and it is sent only when it
 * moves by more than 0.1 ms from the last value sent.
 */
#include <gtest/gtest.h>

#include "app/frame_steps.h"
#include "app_fixture.h"

namespace {

using app_test::drain;
using app_test::only;
using engine::Cmd;

TEST(BeatLengths, FirstFrameSendsHalfASecondForDecksWithoutTempoAndNeverAgain) {
    app_test::Frames frames;
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[1].loaded = app_test::track(std::nullopt);  // a track without a tempo

    frames.frame(app);
    const auto sent = only<Cmd::BeatLength>(drain(spy.sent));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].deck, 0u);
    EXPECT_EQ(sent[1].deck, 1u);
    EXPECT_FLOAT_EQ(sent[0].seconds, 0.5f);
    EXPECT_FLOAT_EQ(sent[1].seconds, 0.5f);

    // Later frames send nothing, since each deck's beat_sent already holds its 0.5 s.
    for (int i = 0; i < 3; ++i) frames.frame(app);
    EXPECT_TRUE(only<Cmd::BeatLength>(drain(spy.sent)).empty());
}

struct PitchCase {
    double pitch;
    std::optional<float> sent;  // absent: nothing sent
};

class BeatLengthPitch : public testing::TestWithParam<PitchCase> {};

// A 120 BPM track whose 0.5 s beat was already sent.
TEST_P(BeatLengthPitch, SendsOnlyMovesAboveATenthOfAMillisecond) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    // Deck B is marked as already sent, so the first call sends only deck A's 60 / 120 = 0.5 s.
    app.decks[1].beat_sent = 0.5f;
    app::send_beat_lengths(app);
    ASSERT_EQ(only<Cmd::BeatLength>(drain(spy.sent)).size(), 1u);

    app.decks[0].pitch = c.pitch;
    app::send_beat_lengths(app);
    const auto sent = only<Cmd::BeatLength>(drain(spy.sent));
    // Below the threshold beat_sent keeps 0.5, so the next comparison is still made against the
    // value last sent.
    if (!c.sent) {
        EXPECT_TRUE(sent.empty());
        EXPECT_FLOAT_EQ(app.decks[0].beat_sent, 0.5f);
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].deck, 0u);
    EXPECT_NEAR(sent[0].seconds, *c.sent, 1e-6);
    EXPECT_FLOAT_EQ(app.decks[0].beat_sent, sent[0].seconds);
}

// At pitch 0.00019 the beat is 0.5 / 1.00019 ≈ 0.499905 s, a move of 0.095 ms, so nothing is sent.
// At 0.00021 it is ≈ 0.499895 s, a move of 0.105 ms, so it is sent.
INSTANTIATE_TEST_SUITE_P(Cases, BeatLengthPitch,
                         testing::Values(PitchCase{0.01, 60 / (1.01 * 120)},       // ≈ 0.49505 s
                                         PitchCase{-0.5, 1.0f},                    // half speed
                                         PitchCase{0.0001, std::nullopt},          // 0.49995 s: too small a move
                                         PitchCase{0.00019, std::nullopt},         // 0.499905 s
                                         PitchCase{0.00021, 60 / (1.00021 * 120)}));

TEST(BeatLengths, WithoutEngineTheValueIsStillNotedAndNothingBlocks) {
    app::App app;
    app::send_beat_lengths(app);
    EXPECT_FLOAT_EQ(app.decks[0].beat_sent, 0.5f);
    EXPECT_FLOAT_EQ(app.decks[1].beat_sent, 0.5f);
}

}  // namespace
