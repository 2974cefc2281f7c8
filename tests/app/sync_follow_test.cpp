/*
 * Checks the step that lets a deck with sync on match its tempo to the other deck: a case table
 * sets sync, playing state and crossfader, runs sync_follow once and compares each deck's pitch
 * and the Rate commands sent. A frame test shows the follow repeats on every frame and sends a
 * command only when the pitch changes.
 */
#include <gtest/gtest.h>

#include "app/frame_steps.h"
#include "app_fixture.h"

namespace {

using app_test::drain;
using app_test::only;
using app_test::set_playing;
using engine::Cmd;

struct SyncCase {
    const char* name;
    bool engine;
    bool a_sync, b_sync;
    bool a_plays, b_plays;
    float crossfader;
    std::optional<double> a_pitch, b_pitch;  // expected after one follow; absent: unchanged (0)
};

class SyncFollow : public testing::TestWithParam<SyncCase> {};

// Deck A at 120 BPM, deck B at 125 BPM with pitch 0.
TEST_P(SyncFollow, QuieterSyncDeckFollowsTheOther) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    set_playing(spy.engine, 0, c.a_plays);
    set_playing(spy.engine, 1, c.b_plays);
    // Without this move the playing states set on the spy never reach the App, which then runs
    // with no engine.
    if (c.engine) app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[1].loaded = app_test::track(125.0);
    app.decks[0].sync = c.a_sync;
    app.decks[1].sync = c.b_sync;
    app.crossfader = c.crossfader;

    app::sync_follow(app);

    EXPECT_NEAR(app.decks[0].pitch, c.a_pitch.value_or(0), 1e-12);
    EXPECT_NEAR(app.decks[1].pitch, c.b_pitch.value_or(0), 1e-12);
    const auto rates = only<Cmd::Rate>(drain(spy.sent));
    // One Rate command is expected for each deck whose pitch was set, and none otherwise.
    EXPECT_EQ(rates.size(), std::size_t(c.a_pitch.has_value()) + std::size_t(c.b_pitch.has_value()));
}

// This is the pitch that brings a 120 BPM track to 125 BPM: 125/120 - 1, about 0.0417. B_FOLLOWS
// is the reverse: 120/125 - 1 = -0.04.
constexpr double A_FOLLOWS = 125.0 / 120.0 - 1;
constexpr double B_FOLLOWS = 120.0 / 125.0 - 1;

// A crossfader of 1.0 lies fully toward deck B and 0.0 toward A. In these cases a stopped sync
// deck follows a playing one whatever the crossfader, an even 0.5 lets B follow A, and no engine
// means no follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncFollow,
    testing::Values(
        SyncCase{"a_follows_b_on_full_crossfader_b", true, true, false, true, true, 1.0f, A_FOLLOWS, {}},
        SyncCase{"stopped_a_follows_playing_b", true, true, false, false, true, 0.0f, A_FOLLOWS, {}},
        SyncCase{"crossfader_on_a_stops_the_follow", true, true, false, true, true, 0.0f, {}, {}},
        SyncCase{"nothing_plays_no_match", true, true, true, false, false, 0.5f, {}, {}},
        SyncCase{"tie_b_follows_a", true, true, true, true, true, 0.5f, {}, B_FOLLOWS},
        SyncCase{"both_sync_only_quieter_follows", true, true, true, true, true, 0.8f, A_FOLLOWS, {}},
        SyncCase{"b_follows_a_crossfaded_fully_away", true, false, true, true, false, 1.0f, {}, B_FOLLOWS},
        SyncCase{"b_without_engine_no_match", false, false, true, true, false, 0.0f, {}, {}},
        SyncCase{"a_without_engine_no_match", false, true, false, false, true, 1.0f, {}, {}}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

TEST(SyncFollowFrames, FollowsEveryFrameAndSendsOnlyWhenThePitchMoves) {
    app_test::Frames frames;
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[1].loaded = app_test::track(125.0);
    app.decks[0].sync = true;
    app.crossfader = 1.0f;
    set_playing(*app.engine, 1, true);

    frames.frame(app);
    EXPECT_NEAR(app.decks[0].pitch, A_FOLLOWS, 1e-12);
    EXPECT_EQ(only<Cmd::Rate>(drain(spy.sent)).size(), 1u);

    frames.frame(app);
    EXPECT_TRUE(only<Cmd::Rate>(drain(spy.sent)).empty()) << "a steady frame sends nothing";

    app.decks[1].pitch = 0.02;  // the leading deck's pitch moves
    frames.frame(app);
    // B at pitch 0.02 plays at 125 × 1.02 = 127.5 BPM, so A needs a rate of 127.5 / 120 = 1.0625,
    // which is a pitch of 0.0625.
    EXPECT_NEAR(app.decks[0].pitch, 1.02 * 125.0 / 120.0 - 1, 1e-12);
    const auto rates = only<Cmd::Rate>(drain(spy.sent));
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].deck, 0u);
    EXPECT_NEAR(rates[0].rate, 1.02 * 125.0 / 120.0, 1e-12);
}

}  // namespace
