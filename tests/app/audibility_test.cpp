/*
 * Checks App::audibility, which gives −1 for a deck that is not playing or when there is no
 * engine, and otherwise a level from 0 up set by the crossfader position and the deck's fader.
 * Then checks that top_bar_state takes its tempo from the more audible playing deck.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/frame_steps.h"
#include "app_fixture.h"

namespace {

using app_test::set_playing;
using app_test::spy_engine;

// One table row: whether an engine is given, which decks play, the crossfader and both faders,
// then the audibility expected for decks A and B, where −1 means not playing.
struct AudibilityCase {
    bool engine;
    bool a_plays, b_plays;
    float crossfader;
    float a_volume, b_volume;
    float a, b;  // expected
};

class Audibility : public testing::TestWithParam<AudibilityCase> {};

TEST_P(Audibility, FollowsCrossfaderAndFaderOfPlayingDecks) {
    const auto& c = GetParam();
    app::App app;
    auto spy = spy_engine();
    set_playing(spy.engine, 0, c.a_plays);
    set_playing(spy.engine, 1, c.b_plays);
    // The playing flags are stored on the spy engine before the move, so without an engine the App
    // has no engine at all and both decks must read −1.
    if (c.engine) app.engine = std::move(spy.engine);
    app.crossfader = c.crossfader;
    app.decks[0].volume = c.a_volume;
    app.decks[1].volume = c.b_volume;
    EXPECT_NEAR(app.audibility(0), c.a, 1e-6);
    EXPECT_NEAR(app.audibility(1), c.b, 1e-6);
    // A playing deck never reads negative, even crossfaded away or with its fader closed.
    if (c.a != -1) {
        EXPECT_GE(app.audibility(0), 0.0f);
    }
    if (c.b != -1) {
        EXPECT_GE(app.audibility(1), 0.0f);
    }
}

// Each side's gain with the crossfader at 0.5 is √0.5 ≈ 0.7071, so a fader at 0.5 gives 0.5 ×
// 0.7071 ≈ 0.3536.
const float HALF = std::sqrt(0.5f);

INSTANTIATE_TEST_SUITE_P(Cases, Audibility,
                         testing::Values(
                             // No engine: nothing plays.
                             AudibilityCase{false, true, true, 0.5f, 1, 1, -1, -1},
                             // Stopped decks are −1 whatever the crossfader.
                             AudibilityCase{true, false, false, 0.0f, 1, 1, -1, -1},
                             AudibilityCase{true, true, false, 0.0f, 0.85f, 0.85f, 0.85f, -1},
                             AudibilityCase{true, false, true, 1.0f, 0.85f, 0.6f, -1, 0.6f},
                             AudibilityCase{true, true, true, 0.5f, 1, 0.5f, HALF, 0.5f * HALF},
                             // Fully crossfaded away, a playing deck is silent but still counts (≥ 0).
                             AudibilityCase{true, true, true, 1.0f, 1, 1, 0, 1},
                             AudibilityCase{true, true, true, 0.0f, 1, 1, 1, 0},
                             // A closed fader: 0, not −1.
                             AudibilityCase{true, true, true, 0.0f, 0, 1, 0, 0}));

TEST(TopBarTempo, MoreAudiblePlayingDeckLeadsAndTiesGoToA) {
    app::App app;
    auto spy = spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[1].loaded = app_test::track(128.0);
    app.decks[1].pitch = 0.05;

    EXPECT_EQ(app::top_bar_state(app).tempo, std::nullopt) << "no deck plays";

    set_playing(*app.engine, 0, true);
    set_playing(*app.engine, 1, true);
    app.crossfader = 0.5f;
    auto state = app::top_bar_state(app);
    EXPECT_TRUE(state.a_playing);
    EXPECT_TRUE(state.b_playing);
    ASSERT_TRUE(state.tempo);
    EXPECT_DOUBLE_EQ(*state.tempo, 120.0) << "equal audibility: deck A";

    app.crossfader = 0.9f;
    state = app::top_bar_state(app);
    ASSERT_TRUE(state.tempo);
    // A crossfader at 0.9 makes B lead, and its tempo is the track's 128 BPM scaled by 1 + pitch:
    // 128 × 1.05 = 134.4.
    EXPECT_DOUBLE_EQ(*state.tempo, 1.05 * 128.0);

    // With B leading but having no tempo, A's 120 BPM is not taken in its place.
    app.decks[1].loaded->bpm.reset();
    EXPECT_EQ(app::top_bar_state(app).tempo, std::nullopt) << "the leading deck has no tempo";

    set_playing(*app.engine, 1, false);
    state = app::top_bar_state(app);
    EXPECT_FALSE(state.b_playing);
    ASSERT_TRUE(state.tempo) << "B stopped: A leads even when crossfaded away";
    EXPECT_DOUBLE_EQ(*state.tempo, 120.0);
}

}  // namespace
