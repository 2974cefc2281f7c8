// Tempo and phase matching, play / pause and the door to the engine, on an engine whose commands the
// test reads.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_steps.h"
#include "app_fixture.h"

namespace {

using app_test::drain;
using app_test::only;
using app_test::set_playing;
using app_test::set_position;
using engine::Cmd;

constexpr double RATE = 44100;

struct TempoCase {
    const char* name;
    double self_bpm;
    std::size_t self_range;
    double other_bpm;
    double other_pitch;
    double pitch;             // expected pitch of the matched deck
    std::size_t range;        // expected pitch range index
    bool sends;               // a Cmd::Rate goes out
};

class MatchTempo : public testing::TestWithParam<TempoCase> {};

TEST_P(MatchTempo, FoldsWidensAndSends) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(c.self_bpm);
    app.decks[0].pitch_range = c.self_range;
    app.decks[1].loaded = app_test::track(c.other_bpm);
    app.decks[1].pitch = c.other_pitch;

    EXPECT_TRUE(app.match_tempo(0));
    EXPECT_NEAR(app.decks[0].pitch, c.pitch, 1e-12);
    EXPECT_EQ(app.decks[0].pitch_range, c.range);
    const auto rates = only<Cmd::Rate>(drain(spy.sent));
    ASSERT_EQ(rates.size(), c.sends ? 1u : 0u);
    if (c.sends) {
        EXPECT_EQ(rates[0].deck, 0u);
        EXPECT_NEAR(rates[0].rate, 1 + c.pitch, 1e-12);
    }
    EXPECT_FALSE(app.decks[0].sync) << "matching never touches SYNC";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTempo,
    testing::Values(TempoCase{"double_time_folds_to_unity", 128, 1, 64, 0, 0, 1, false},
                    TempoCase{"widens_to_fifty_percent", 100, 1, 130, 0, 0.3, 3, true},
                    TempoCase{"ratio_above_1_4_is_halved", 100, 1, 145, 0, -0.275, 3, true},
                    TempoCase{"exactly_1_4_stays", 100, 1, 140, 0, 0.4, 3, true},
                    TempoCase{"widens_only_as_far_as_needed", 100, 0, 110, 0, 0.1, 2, true},
                    TempoCase{"other_pitch_counts", 120, 1, 120, 0.05, 0.05, 1, true},
                    TempoCase{"small_match_keeps_the_range", 125, 3, 120, 0, 120.0 / 125.0 - 1, 3, true}),
    [](const testing::TestParamInfo<TempoCase>& info) { return std::string(info.param.name); });

TEST(MatchTempoRules, WithoutATempoOnEitherDeckNothingChanges) {
    for (const auto& [self_bpm, other_bpm] : {std::pair<std::optional<double>, std::optional<double>>{std::nullopt, 120.0},
                                              {120.0, std::nullopt}}) {
        app::App app;
        auto spy = app_test::spy_engine();
        app.engine = std::move(spy.engine);
        app.decks[0].loaded = app_test::track(self_bpm);
        app.decks[1].loaded = app_test::track(other_bpm);
        app.decks[0].pitch = 0.02;
        app.decks[0].gliding = true;
        EXPECT_FALSE(app.match_tempo(0));
        EXPECT_EQ(app.decks[0].pitch, 0.02);
        EXPECT_TRUE(app.decks[0].gliding);
        EXPECT_TRUE(drain(spy.sent).empty());
    }
    app::App empty;
    empty.decks[1].loaded = app_test::track(120.0);
    EXPECT_FALSE(empty.match_tempo(0)) << "no track on the deck";
}

// A tempo of 0, below 0 or not finite (read back from a damaged memory file) counts as none: the
// octave folding would otherwise never end and freeze the interface.
TEST(MatchTempoRules, UnusableTempoCountsAsNone) {
    const double bad[] = {0.0, -120.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 4.9e-324};
    for (const double tempo : bad) {
        for (const std::size_t damaged : {0u, 1u}) {
            app::App app;
            auto spy = app_test::spy_engine();
            app.engine = std::move(spy.engine);
            app.decks[0].loaded = app_test::track(damaged == 0 ? tempo : 120.0);
            app.decks[1].loaded = app_test::track(damaged == 1 ? tempo : 120.0);
            set_playing(*app.engine, 1, true);
            set_position(*app.engine, 1, 1.1 * RATE);
            EXPECT_FALSE(app.match_tempo(0)) << tempo << " on deck " << damaged;
            app.match_phase(0);
            app::send_beat_lengths(app);
            EXPECT_EQ(app.decks[damaged].beat_sent, 0.5f) << tempo;
            const auto cmds = drain(spy.sent);
            EXPECT_TRUE(only<Cmd::Rate>(cmds).empty()) << tempo;
            EXPECT_TRUE(only<Cmd::Seek>(cmds).empty()) << tempo;
        }
    }
}

TEST(MatchTempoRules, AGlidingDeckAlwaysGetsTheRateAndStopsGliding) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[1].loaded = app_test::track(120.0);
    app.decks[0].gliding = true;  // pitch already 0, the match's result
    EXPECT_TRUE(app.match_tempo(0));
    EXPECT_FALSE(app.decks[0].gliding);
    const auto rates = only<Cmd::Rate>(drain(spy.sent));
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].rate, 1.0);
}

struct PhaseCase {
    const char* name;
    double self_bpm, other_bpm;
    double self_offset, other_offset;
    double self_secs, other_secs;  // positions, seconds
    double target_secs;            // expected seek of deck A
};

class MatchPhase : public testing::TestWithParam<PhaseCase> {};

TEST_P(MatchPhase, SeeksToTheOtherDecksPhase) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(c.self_bpm, c.self_offset);
    app.decks[1].loaded = app_test::track(c.other_bpm, c.other_offset);
    set_position(*app.engine, 0, c.self_secs * RATE);
    set_position(*app.engine, 1, c.other_secs * RATE);
    set_playing(*app.engine, 1, true);

    app.match_phase(0);
    const auto cmds = drain(spy.sent);
    ASSERT_EQ(cmds.size(), 1u);
    const auto seeks = only<Cmd::Seek>(cmds);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].deck, 0u);
    EXPECT_NEAR(seeks[0].pos / RATE, c.target_secs, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPhase,
    testing::Values(
        // Other deck 0.2 beat into its beat: the same phase in the deck's current beat.
        PhaseCase{"same_beat", 120, 120, 0, 0, 10.0, 1.1, 10.1},
        // The target would lie 0.35 s behind: one beat later instead.
        PhaseCase{"never_more_than_half_a_beat_back", 120, 120, 0, 0, 10.4, 1.05, 10.55},
        // The other deck before its first beat: its phase still counts from 0 up.
        PhaseCase{"negative_phase_wraps", 120, 120, 0, 0.3, 5.0, 0.1, 4.8},
        // A target before the start moves one beat on.
        PhaseCase{"never_before_the_start", 120, 120, 0, 0, 0.05, 0.45, 0.45},
        // 70 BPM against 140 BPM: the other deck is counted in two-beat units.
        PhaseCase{"half_time_counts_two_beats", 70, 140, 0, 0, 0, 0.6, 0.6},
        // 140 BPM against 70 BPM: this deck counts two-beat units.
        PhaseCase{"double_time_counts_two_beats", 140, 70, 0, 0, 3.0, 0.6, 3.7 * 60.0 / 70.0}),
    [](const testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

TEST(MatchPhaseRules, NothingWithoutAPlayingForwardOtherDeckOrAnEngine) {
    for (int variant = 0; variant < 4; ++variant) {
        app::App app;
        auto spy = app_test::spy_engine();
        set_playing(spy.engine, 1, variant != 0);
        set_position(spy.engine, 1, 1.1 * RATE);
        app.decks[0].loaded = app_test::track(120.0);
        app.decks[1].loaded = app_test::track(variant == 3 ? std::nullopt : std::optional<double>(120.0));
        app.decks[1].reverse = variant == 1;
        if (variant != 2) app.engine = std::move(spy.engine);
        app.match_phase(0);
        EXPECT_TRUE(drain(spy.sent).empty()) << "variant " << variant;
    }
}

TEST(Play, EmptyDeckDoesNothing) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.play(0);
    EXPECT_TRUE(drain(spy.sent).empty());
}

TEST(Play, PlayingDeckPauses) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[1].loaded = app_test::track(120.0);
    app.decks[1].sync = true;
    app.decks[0].loaded = app_test::track(125.0);
    set_playing(*app.engine, 1, true);
    app.play(1);
    const auto cmds = drain(spy.sent);
    ASSERT_EQ(cmds.size(), 1u) << "a pause matches nothing";
    const auto plays = only<Cmd::Play>(cmds);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].deck, 1u);
    EXPECT_FALSE(plays[0].playing);
}

TEST(Play, SyncDeckMatchesTempoThenPhaseBeforePlaying) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[0].sync = true;
    app.decks[1].loaded = app_test::track(125.0);
    set_playing(*app.engine, 1, true);
    set_position(*app.engine, 1, 1.0 * RATE);
    app.play(0);
    const auto cmds = drain(spy.sent);
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Cmd::Rate>(cmds[0].kind));
    EXPECT_TRUE(std::holds_alternative<Cmd::Seek>(cmds[1].kind));
    const auto* play = std::get_if<Cmd::Play>(&cmds[2].kind);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->deck, 0u);
    EXPECT_TRUE(play->playing);
}

TEST(Play, WithoutAnEngineTheSyncMatchStillMovesThePitch) {
    app::App app;
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[0].sync = true;
    app.decks[1].loaded = app_test::track(132.0);
    app.play(0);
    EXPECT_NEAR(app.decks[0].pitch, 0.1, 1e-12);
}

TEST(Send, WithoutAnEngineTheCommandAndWhatItCarriesAreDropped) {
    app::App app;
    auto track = std::make_shared<const analysis::TrackAudio>();
    app.send(Cmd::Load{0, track});
    EXPECT_EQ(track.use_count(), 1) << "the dropped command let go of the track here";

    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.send(Cmd::Load{1, track});
    const auto loads = only<Cmd::Load>(drain(spy.sent));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].deck, 1u);
    EXPECT_EQ(loads[0].track, track);
}

}  // namespace
