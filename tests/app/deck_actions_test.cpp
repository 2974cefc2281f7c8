// The deck actions and the door to the engine, on an engine whose commands the test reads.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_steps.h"
#include "app_fixture.h"
#include "memory/memory.h"
#include "support/file_size_limit.h"
#include "support/held_disk.h"
#include "support/temp_dir.h"

namespace {

using app_test::drain;
using app_test::only;
using app_test::set_playing;
using app_test::set_position;
using engine::Cmd;

// Seconds times RATE give the frame positions set on the spy engine, and the seek positions the
// phase cases read back are divided by it to compare in seconds.
constexpr double RATE = 44100;

// One match of deck 0 (self) against deck 1 (other): the tempos and pitch ranges before, then the
// pitch, range index and Rate command expected after match_tempo(0).
struct TempoCase {
    const char* name;
    double self_bpm;
    // Pitch range index before the match; the case that widens from 1 to 3 is named fifty percent,
    // so index 3 allows a pitch of 0.5.
    std::size_t self_range;
    double other_bpm;
    double other_pitch;
    double pitch;             // expected pitch of the matched deck
    std::size_t range;        // expected pitch range index
    // False when the folded result equals the deck's pitch already: 64 BPM against 128 folds to a
    // ratio of 1, the pitch stays 0 and no Rate goes out.
    bool sends;               // a Cmd::Rate goes out
};

// Runs FoldsWidensAndSends once per TempoCase below, each named after its name field.
class MatchTempo : public testing::TestWithParam<TempoCase> {};

TEST_P(MatchTempo, FoldsWidensAndSends) {
    const auto& c = GetParam();
    app::App app;
    // The App gets the spy's engine, while spy.sent keeps receiving every command the App sends to
    // it, so the test can read them afterwards.
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(c.self_bpm);
    app.decks[0].pitch_range = c.self_range;
    app.decks[1].loaded = app_test::track(c.other_bpm);
    app.decks[1].pitch = c.other_pitch;

    // Deck 0 is matched to deck 1; the result is true whenever both decks have a usable tempo,
    // even when nothing is sent.
    EXPECT_TRUE(app.match_tempo(0));
    EXPECT_NEAR(app.decks[0].pitch, c.pitch, 1e-12);
    EXPECT_EQ(app.decks[0].pitch_range, c.range);
    const auto rates = only<Cmd::Rate>(drain(spy.sent));
    ASSERT_EQ(rates.size(), c.sends ? 1u : 0u);
    if (c.sends) {
        EXPECT_EQ(rates[0].deck, 0u);
        // The rate sent is 1 plus the new pitch: a pitch of 0.3 goes out as 1.3.
        EXPECT_NEAR(rates[0].rate, 1 + c.pitch, 1e-12);
    }
    EXPECT_FALSE(app.decks[0].sync) << "matching never touches SYNC";
}

// Worked ratios, other over self: 130/100 = 1.3 gives pitch 0.3 and widens the range to 3. 145/100
// = 1.45 exceeds 1.4, so it is halved to 0.725, pitch -0.275. 140/100 = 1.4 exactly is kept, pitch
// 0.4. 110/100 widens range 0 only to 2. 120 against 120 with the other deck at pitch 0.05 gives
// 0.05. 120/125 - 1 = -0.04 fits range 3, which stays.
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

// Both decks need a tempo: with either missing, match_tempo returns false and leaves the pitch at
// 0.02, the gliding flag set and the engine without commands.
TEST(MatchTempoRules, WithoutATempoOnEitherDeckNothingChanges) {
    // First pair: no tempo on the deck being matched; second pair: no tempo on the other deck.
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
    // Neither an engine nor a track on deck 0: the match still answers false rather than failing.
    app::App empty;
    empty.decks[1].loaded = app_test::track(120.0);
    EXPECT_FALSE(empty.match_tempo(0)) << "no track on the deck";
}

// A tempo of 0, below 0 or not finite (read back from a damaged memory file) counts as none: the
// octave folding would otherwise never end and freeze the interface.
TEST(MatchTempoRules, UnusableTempoCountsAsNone) {
    // The last value is the smallest positive double: 120 divided by it overflows to infinity, so
    // it is as unusable as the others.
    const double bad[] = {0.0, -120.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 4.9e-324};
    for (const double tempo : bad) {
        // Each bad tempo is tried on deck 0, the one matched, and on deck 1, the one matched to.
        for (const std::size_t damaged : {0u, 1u}) {
            app::App app;
            auto spy = app_test::spy_engine();
            app.engine = std::move(spy.engine);
            app.decks[0].loaded = app_test::track(damaged == 0 ? tempo : 120.0);
            app.decks[1].loaded = app_test::track(damaged == 1 ? tempo : 120.0);
            // Deck 1 plays 1.1 s in, so a usable tempo on both decks would give match_phase a seek
            // to send.
            set_playing(*app.engine, 1, true);
            set_position(*app.engine, 1, 1.1 * RATE);
            EXPECT_FALSE(app.match_tempo(0)) << tempo << " on deck " << damaged;
            app.match_phase(0);
            // A damaged deck's beat length goes out as 0.5, the same half-second beat the beat
            // loops use on a track with no tempo.
            app::send_beat_lengths(app);
            EXPECT_EQ(app.decks[damaged].beat_sent, 0.5f) << tempo;
            const auto cmds = drain(spy.sent);
            // Neither the tempo match nor the phase match may send anything once a tempo is
            // unusable.
            EXPECT_TRUE(only<Cmd::Rate>(cmds).empty()) << tempo;
            EXPECT_TRUE(only<Cmd::Seek>(cmds).empty()) << tempo;
        }
    }
}

// A deck set to glide already holds pitch 0, the match's result, yet unlike the double-time case a
// Rate of 1.0 is sent and the glide is cleared.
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

// One phase match of deck 0 against playing deck 1; offsets are the first beat's time in seconds,
// and target_secs is where deck 0 must be sent.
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
    // Deck 1 must play forward for match_phase to send anything, as MatchPhaseRules shows.
    set_playing(*app.engine, 1, true);

    app.match_phase(0);
    const auto cmds = drain(spy.sent);
    // A phase match sends the seek alone: no Play, no Rate.
    ASSERT_EQ(cmds.size(), 1u);
    const auto seeks = only<Cmd::Seek>(cmds);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].deck, 0u);
    EXPECT_NEAR(seeks[0].pos / RATE, c.target_secs, 1e-9);
}

// At 120 BPM a beat is 0.5 s. Deck 1 at 1.1 s is 0.2 beat in, so deck 0 at 10.0 goes to 10.1. At
// 1.05 s the point 10.05 lies 0.35 s behind 10.4, more than half a beat (0.25 s), so 10.55 is
// taken. First beat at 0.3 and position 0.1 give -0.4 beat, wrapped to 0.6 beat; 4.8 lies 0.2 s
// behind 5.0. Phase 0.9 beat gives -0.05 s, before the start, so 0.45.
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

// Variant 0: deck 1 stopped. 1: deck 1 plays in reverse. 2: the App has no engine. 3: deck 1 has
// no tempo. None may seek.
TEST(MatchPhaseRules, NothingWithoutAPlayingForwardOtherDeckOrAnEngine) {
    for (int variant = 0; variant < 4; ++variant) {
        app::App app;
        auto spy = app_test::spy_engine();
        // The spy engine is set up before it is handed over, since in variant 2 it never reaches
        // the App and its commands list stays empty.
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

// Deck 1 has SYNC on and deck 0 another tempo, yet pausing sends only Play with playing false: no
// Rate or Seek.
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

// Starting a SYNC deck sends, in this order, the tempo match's Rate, the phase match's Seek, then
// Play true; the engine therefore starts a deck already at its new rate and phase.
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

// With no engine, the tempo match still sets the pitch: 132/120 = 1.1, so pitch 0.1.
TEST(Play, WithoutAnEngineTheSyncMatchStillMovesThePitch) {
    app::App app;
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[0].sync = true;
    app.decks[1].loaded = app_test::track(132.0);
    app.play(0);
    EXPECT_NEAR(app.decks[0].pitch, 0.1, 1e-12);
}

// With no engine, the Load command is destroyed inside send, so its copy of the shared track is
// released and the test's pointer is the only owner left.
TEST(Send, WithoutAnEngineTheCommandAndWhatItCarriesAreDropped) {
    app::App app;
    auto track = std::make_shared<const analysis::TrackAudio>();
    app.send(Cmd::Load{0, track});
    EXPECT_EQ(track.use_count(), 1) << "the dropped command let go of the track here";

    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    // With an engine, the same track pointer arrives in the Load command, for deck 1.
    app.send(Cmd::Load{1, track});
    const auto loads = only<Cmd::Load>(drain(spy.sent));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].deck, 1u);
    EXPECT_EQ(loads[0].track, track);
}

}  // namespace

// CUE, hot cues, beat loops, key lock and remembering, and how each treats simple playback.
namespace {

using app_test::drain;
using app_test::only;
using app_test::set_playing;
using app_test::set_position;
using engine::Cmd;

// An analysed track whose audio runs at `rate` frames per second.
app::LoadedTrack track_at(std::uint32_t rate, std::optional<double> bpm, double offset = 0) {
    app::LoadedTrack loaded = app_test::track(bpm, offset, 10);
    // The fixture's audio is copied into a new TrackAudio, so its rate can be changed without
    // touching the shared const audio of the fixture track.
    auto audio = std::make_shared<analysis::TrackAudio>(*loaded.audio);
    audio->rate = rate;
    loaded.audio = std::move(audio);
    return loaded;
}

// One CUE press on deck 1, with or without an engine; positions and cue points are in frames.
struct CueCase {
    const char* name;
    bool engine;
    bool playing;
    double pos;                  // frames
    double cue_point;            // before
    bool stops;                  // Cmd::Play false first
    std::optional<double> seek;  // Cmd::Seek sent
    double cue_after;
};

class Cue : public testing::TestWithParam<CueCase> {};

// CUE on deck 1 also ends simple playback held on deck 0; the commands expected are an optional
// stop followed by an optional seek.
TEST_P(Cue, ReturnsToOrMovesTheCuePointAndEndsSimplePlayback) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    set_playing(spy.engine, 1, c.playing);
    set_position(spy.engine, 1, c.pos);
    if (c.engine) app.engine = std::move(spy.engine);
    app.decks[1].loaded = app_test::track(120.0);
    app.decks[1].cue_point = c.cue_point;
    app.queue.emplace();
    app.queue->deck = 0;  // simple playback on the other deck ends too

    app.cue(1);

    EXPECT_FALSE(app.queue);
    EXPECT_EQ(app.decks[1].cue_point, c.cue_after);
    const auto cmds = drain(spy.sent);
    // The count must match exactly, so a case that expects neither a stop nor a seek sends
    // nothing.
    ASSERT_EQ(cmds.size(), (c.stops ? 1u : 0u) + (c.seek ? 1u : 0u));
    std::size_t i = 0;
    if (c.stops) {
        const auto* play = std::get_if<Cmd::Play>(&cmds[i++].kind);
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->deck, 1u);
        EXPECT_FALSE(play->playing);
    }
    if (c.seek) {
        const auto* seek = std::get_if<Cmd::Seek>(&cmds[i].kind);
        ASSERT_NE(seek, nullptr);
        EXPECT_EQ(seek->deck, 1u);
        EXPECT_EQ(seek->pos, *c.seek);
    }
}

// A stopped deck less than one frame off the point returns to it: 1000.5 seeks to 1000. A full
// frame away, 1001 or 10, the point moves to the position with no seek. A playing deck is stopped,
// then sent back. With no engine the position counts as 0, so the point becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cue,
    testing::Values(CueCase{"stopped_half_a_frame_away_returns", true, false, 1000.5, 1000, false, 1000.0, 1000},
                    CueCase{"stopped_a_frame_away_moves_the_point", true, false, 1001, 1000, false, std::nullopt, 1001},
                    CueCase{"stopped_before_the_point_moves_it_back", true, false, 10, 1000, false, std::nullopt, 10},
                    CueCase{"playing_stops_and_returns", true, true, 50000, 1000, true, 1000.0, 1000},
                    CueCase{"no_engine_sets_the_point_at_0", false, false, 50000, 1000, false, std::nullopt, 0}),
    [](const testing::TestParamInfo<CueCase>& info) { return std::string(info.param.name); });

// Play ends simple playback only on a loaded deck, whether that press starts or pauses it; on an
// empty deck the queue is kept.
TEST(PlayQueue, OnlyALoadedDeckEndsSimplePlayback) {
    for (const bool loaded : {false, true}) {
        for (const bool playing : {false, true}) {
            app::App app;
            auto spy = app_test::spy_engine();
            app.engine = std::move(spy.engine);
            set_playing(*app.engine, 0, playing);
            if (loaded) app.decks[0].loaded = app_test::track(120.0);
            app.queue.emplace();
            app.play(0);
            EXPECT_EQ(app.queue.has_value(), !loaded) << "loaded " << loaded << " playing " << playing;
        }
    }
}

// Deck 0 holds a 120 BPM track whose first beat is at 0.25 s, with audio at 48000 frames a second,
// a file path and a memory file inside a temporary folder, while simple playback runs.
class HotCue : public testing::Test {
protected:
    void SetUp() override {
        app.engine = std::move(spy.engine);
        app.memory.path = dir / "analyses.tsv";
        app.decks[0].loaded = track_at(48000, 120.0, 0.25);
        app.decks[0].path = dir / "a.wav";
        app.queue.emplace();
    }

    // Declared first, dir is destroyed last, after the App whose memory file lies in it.
    test_support::TempDir dir;
    app::App app;
    app_test::SpyEngine spy = app_test::spy_engine();
};

// Hot cues are kept in seconds: slot 2 at 12.5 s seeks to 12.5 × 48000 = 600000 frames of this
// track's own rate, not the engine's.
TEST_F(HotCue, StoredSlotJumpsAtTheTracksOwnRateAndEndsSimplePlayback) {
    app.decks[0].hot_cues[2] = 12.5;
    set_playing(*app.engine, 0, true);
    app.hot_cue(0, 2);
    const auto cmds = drain(spy.sent);
    ASSERT_EQ(cmds.size(), 1u) << "the play state is not touched";
    const auto seeks = only<Cmd::Seek>(cmds);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].deck, 0u);
    EXPECT_EQ(seeks[0].pos, 12.5 * 48000);
    EXPECT_FALSE(app.queue);
    EXPECT_EQ(app.decks[0].hot_cues[2], 12.5);
}

// Position 96000 at 48000 frames a second stores 2.0 s in empty slot 1, sends nothing, and saves
// all four slots with the track's tempo and offset.
TEST_F(HotCue, EmptySlotStoresThePositionAndRemembersIt) {
    app.decks[0].hot_cues[0] = 1.0;
    set_position(*app.engine, 0, 96000);
    app.hot_cue(0, 1);
    EXPECT_EQ(app.decks[0].hot_cues[1], 2.0);
    EXPECT_TRUE(drain(spy.sent).empty());
    EXPECT_TRUE(app.queue) << "storing a cue leaves simple playback running";

    // Without this wait the file may not be written yet when it is read back.
    app.memory_saver.wait_idle();  // the memory is written by its own thread
    const auto reread = memory::Memory::open(app.memory.path);
    const memory::Memo* memo = reread.get(dir / "a.wav");
    ASSERT_NE(memo, nullptr) << "saved to the memory file";
    EXPECT_EQ(memo->cues, (std::array<std::optional<double>, 4>{1.0, 2.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(memo->bpm, 120.0);
    EXPECT_EQ(memo->offset, 0.25);
}

// With no engine the position reads as 0, so the empty slot stores 0.0.
TEST_F(HotCue, WithoutAnEngineTheCueIsStoredAt0) {
    app.engine.reset();
    app.hot_cue(0, 3);
    EXPECT_EQ(app.decks[0].hot_cues[3], 0.0);
}

// On an empty deck, stored slot 0 does not jump and empty slot 1 stores nothing; no memory file is
// created.
TEST_F(HotCue, EmptyDeckDoesNothing) {
    app.decks[0].loaded.reset();
    app.decks[0].hot_cues[0] = 4.0;
    app.hot_cue(0, 0);
    app.hot_cue(0, 1);
    EXPECT_TRUE(drain(spy.sent).empty());
    EXPECT_TRUE(app.queue);
    EXPECT_FALSE(app.decks[0].hot_cues[1]);
    app.memory_saver.wait_idle();
    EXPECT_FALSE(std::filesystem::exists(*app.memory.path));
}

// While a load is under way the deck still holds the previous track, but its path and pads are
// the new file's already: a pad would jump within the old track, or store the old track's position
// as a cue of the new file, saved with it once the load lands.
TEST_F(HotCue, WhileTheDeckLoadsAPadNeitherJumpsNorStores) {
    app.decks[0].loading = true;
    app.decks[0].hot_cues[0] = 12.5;
    set_position(*app.engine, 0, 96000);
    app.hot_cue(0, 0);
    app.hot_cue(0, 1);
    EXPECT_TRUE(drain(spy.sent).empty());
    EXPECT_TRUE(app.queue) << "simple playback goes on";
    EXPECT_EQ(app.decks[0].hot_cues, (std::array<std::optional<double>, 4>{12.5, std::nullopt, std::nullopt, std::nullopt}));

    app.decks[0].loading = false;  // the new track has landed
    // Slot 0 keeps its 12.5 and slot 1 stays empty, so the saved entry for a.wav holds no position
    // taken during the load.
    app.remember(0);
    app.memory_saver.wait_idle();
    const memory::Memory saved = memory::Memory::open(app.memory.path);
    const memory::Memo* memo = saved.get(dir / "a.wav");
    ASSERT_NE(memo, nullptr);
    EXPECT_FALSE(memo->cues[1]) << "nothing of the previous track under the new file";
}

// One beat loop on deck 1; start_secs and end_secs are the expected loop bounds in seconds of the
// deck's rate.
struct LoopCase {
    const char* name;
    std::optional<double> bpm;  // used only with a track
    bool has_track;
    std::uint32_t rate;
    double offset;
    double pos_secs;
    bool reverse;
    double beats;
    double start_secs, end_secs;
};

class BeatLoop : public testing::TestWithParam<LoopCase> {};

// The loop range is in frames of the track's own rate, converted to seconds for the check; the one
// Loop command carries exactly the deck's range.
TEST_P(BeatLoop, SnapsToTheGrid) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    // Without a track, positions count at 44100 frames a second.
    const double rate = c.has_track ? c.rate : 44100;
    if (c.has_track) app.decks[1].loaded = track_at(c.rate, c.bpm, c.offset);
    app.decks[1].reverse = c.reverse;
    app.decks[1].loop_in = 777.0;
    app.queue.emplace();
    set_position(*app.engine, 1, c.pos_secs * rate);

    app.beat_loop(1, c.beats);

    const auto& deck = app.decks[1];
    ASSERT_TRUE(deck.loop_range);
    EXPECT_NEAR(deck.loop_range->first / rate, c.start_secs, 1e-9);
    EXPECT_NEAR(deck.loop_range->second / rate, c.end_secs, 1e-9);
    EXPECT_EQ(deck.loop_beats, c.beats);
    EXPECT_EQ(deck.loop_in, 777.0) << "a pending IN point stays";
    EXPECT_TRUE(app.queue) << "loops leave simple playback running";
    const auto loops = only<Cmd::Loop>(drain(spy.sent));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].deck, 1u);
    EXPECT_EQ(loops[0].range, deck.loop_range);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BeatLoop,
    testing::Values(LoopCase{"half_beat_snaps_to_half_beats", 120.0, true, 44100, 0, 1.3, false, 0.5, 1.25, 1.5},
                    LoopCase{"four_beats_snap_to_whole_beats", 120.0, true, 44100, 0, 1.3, false, 4, 1.0, 3.0},
                    LoopCase{"reverse_lies_behind_held_at_0", 120.0, true, 44100, 0, 1.3, true, 4, 0.0, 2.0},
                    LoopCase{"reverse_behind_the_position", 120.0, true, 44100, 0, 5.3, true, 4, 3.5, 5.5},
                    LoopCase{"reverse_half_beat_unchanged", 120.0, true, 44100, 0, 1.3, true, 0.5, 1.25, 1.5},
                    LoopCase{"grid_follows_the_first_beat", 120.0, true, 44100, 0.1, 1.3, false, 1, 1.1, 1.6},
                    LoopCase{"own_rate_frames", 120.0, true, 48000, 0, 1.3, false, 4, 1.0, 3.0},
                    LoopCase{"no_tempo_half_seconds_from_0", std::nullopt, true, 44100, 0.3, 1.7, false, 2, 1.5, 2.5},
                    LoopCase{"no_track_44100_frames_a_second", std::nullopt, false, 44100, 0, 2.2, false, 1, 2.0, 2.5}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// Four beats, then two: a different length moves to a new loop. Two again leaves the loop and
// clears the length and the pending IN point; its Loop command carries no range.
TEST(BeatLoopToggle, SameLengthAgainLeavesTheLoopAndForgetsTheInPoint) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    set_position(*app.engine, 0, 1.3 * 44100);
    app.beat_loop(0, 4);
    app.beat_loop(0, 2);  // another length moves to the new loop
    EXPECT_EQ(app.decks[0].loop_beats, 2.0);
    app.decks[0].loop_in = 500.0;
    app.beat_loop(0, 2);
    EXPECT_FALSE(app.decks[0].loop_range);
    EXPECT_FALSE(app.decks[0].loop_beats);
    EXPECT_FALSE(app.decks[0].loop_in);
    const auto loops = only<Cmd::Loop>(drain(spy.sent));
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_TRUE(loops[1].range);
    EXPECT_FALSE(loops[2].range);
}

// Only the first KeyLock carries a stretcher: after switching off, stretch_sent stays true, so
// switching on again reuses the one the engine already has. Simple playback is untouched.
TEST(SetKeylock, OnOffOnBuildsOneStretcher) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.queue.emplace();
    app.set_keylock(1, true);
    app.set_keylock(1, false);
    app.set_keylock(1, true);
    EXPECT_TRUE(app.decks[1].keylock);
    EXPECT_TRUE(app.decks[1].stretch_sent);
    EXPECT_TRUE(app.queue);
    auto cmds = drain(spy.sent);
    ASSERT_EQ(cmds.size(), 3u);
    const bool expected_on[] = {true, false, true};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* lock = std::get_if<Cmd::KeyLock>(&cmds[i].kind);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->deck, 1u);
        EXPECT_EQ(lock->on, expected_on[i]);
        EXPECT_EQ(lock->stretcher != nullptr, i == 0) << "command " << i;
    }
}

// Without an engine the stretcher is still built and counted as sent, although the command that
// carried it is dropped.
TEST(SetKeylock, WithoutAnEngineTheStretcherIsBuiltAndDroppedOnce) {
    app::App app;
    app.set_keylock(0, true);
    EXPECT_TRUE(app.decks[0].keylock);
    EXPECT_TRUE(app.decks[0].stretch_sent);
}

// A stretcher that could not be built was never handed over: the next switch-on tries again.
TEST(SetKeylock, NoStretcherBuiltLeavesTheNextSwitchOnToTryAgain) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.engine->rate = 0;  // no processor can run at 0 Hz
    app.set_keylock(0, true);
    EXPECT_TRUE(app.decks[0].keylock);
    EXPECT_FALSE(app.decks[0].stretch_sent);
    app.engine->rate = 48000;
    // Once the engine rate is 48000, a second switch-on builds a stretcher and sends it, although
    // key lock was already on.
    app.set_keylock(0, true);
    EXPECT_TRUE(app.decks[0].stretch_sent);
    const auto cmds = drain(spy.sent);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(std::get<Cmd::KeyLock>(cmds[0].kind).stretcher, nullptr);
    EXPECT_NE(std::get<Cmd::KeyLock>(cmds[1].kind).stretcher, nullptr);
}

// Whether deck 0 has a file path, an analysed track, and a load under way; stored says whether an
// entry is saved.
struct RememberCase {
    const char* name;
    bool path;
    bool loaded;
    bool loading;
    bool stored;
};

class Remember : public testing::TestWithParam<RememberCase> {};

// Only a deck with a path, an analysis and no load under way is remembered; the entry holds its
// tempo, offset, key and cues.
TEST_P(Remember, StoresOnlyTheAnalysisOfTheDecksOwnFile) {
    const auto& c = GetParam();
    test_support::TempDir dir;
    app::App app;
    app.memory.path = dir / "analyses.tsv";
    auto& deck = app.decks[0];
    if (c.path) deck.path = dir / "b.flac";
    if (c.loaded) {
        deck.loaded = app_test::track(126.5, 0.125);
        deck.loaded->key = 17;
    }
    deck.loading = c.loading;
    deck.hot_cues = {std::nullopt, 3.5, std::nullopt, 9.0};

    app.remember(0);
    app.memory_saver.wait_idle();

    EXPECT_EQ(app.memory.entries.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(*app.memory.path), c.stored);
    if (!c.stored) return;
    const memory::Memory saved = memory::Memory::open(app.memory.path);
    const memory::Memo* memo = saved.get(dir / "b.flac");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->bpm, 126.5);
    EXPECT_EQ(memo->offset, 0.125);
    EXPECT_EQ(memo->key, 17);
    EXPECT_EQ(memo->cues, deck.hot_cues);

    // The same memo again changes nothing and writes nothing.
    std::filesystem::remove(*app.memory.path);
    app.remember(0);
    app.memory_saver.wait_idle();
    EXPECT_FALSE(std::filesystem::exists(*app.memory.path));
}

// Hot cues set while the disk does not answer (another program writing a lot): each action
// returns at once, the window may not close while the memory is not written, and the last change
// is on the disk once the disk answers and the App is gone.
TEST(RememberOnABusyDisk, ActionsReturnAtOnceAndTheLastChangeIsKept) {
    using namespace std::chrono_literals;
    test_support::TempDir dir;
    // The App is on the heap so it can be destroyed at a chosen point, after the disk is released.
    auto app = std::make_unique<app::App>();
    app->memory.path = dir / "analyses.tsv";
    auto& deck = app->decks[0];
    deck.path = dir / "b.flac";
    deck.loaded = app_test::track(126.5, 0.125);
    support::HeldDisk disk;
    // The cues of each action in turn: the first write meets the held disk, the next ones come
    // while it waits.
    const std::array<std::optional<double>, 4> cues[] = {
        {1.0, std::nullopt, std::nullopt, std::nullopt},
        {1.0, 2.0, std::nullopt, std::nullopt},
        {1.0, 2.0, 3.0, std::nullopt},
    };
    for (const auto& set : cues) {
        deck.hot_cues = set;
        // Each remember runs on another thread, so one that waits on the held disk blocks only the
        // future, not the test.
        auto acted = std::async(std::launch::async, [&] { app->remember(0); });
        const bool returned = acted.wait_for(10s) == std::future_status::ready;
        // Releasing the disk before the failed assertion lets the held write finish, so the test
        // does not hang.
        if (!returned) disk.release();
        ASSERT_TRUE(returned) << "the action waited for the disk";
        ASSERT_TRUE(disk.reached(10s)) << "the memory goes to the disk meanwhile";
    }
    EXPECT_FALSE(app->may_close()) << "the memory is not on the disk yet";
    disk.release();
    // The file is read right after the App is destroyed, so destroying it must leave the last of
    // the three changes written.
    app.reset();
    const memory::Memory saved = memory::Memory::open(dir / "analyses.tsv");
    const memory::Memo* memo = saved.get(dir / "b.flac");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->cues, cues[2]);
}

// A save that fails (a full disk, a folder in the file's place) is said in the status, as the
// other saves say theirs: once, however many fail after it, and again once a save has succeeded.
TEST(RememberOnAFailingDisk, TheFailureIsSaidOnceInTheStatus) {
    test_support::TempDir dir;
    app_test::Frames frames;
    app::App app;
    app.memory.path = dir / "analyses.tsv";
    auto& deck = app.decks[0];
    deck.path = dir / "b.flac";
    deck.loaded = app_test::track(126.5, 0.125);
    // Each call takes the next value: 1.0, 2.0, 3.0, then 4.0, so the first successful save writes
    // 3.0.
    double cue = 1.0;
    // A new hot cue remembered, written (on a full disk or not), then a frame.
    const auto remember = [&](bool full_disk) {
        deck.hot_cues[0] = cue++;
        {
            // The limit exists only on full-disk calls and ends with this block, before the frame
            // runs.
            std::optional<test_support::FileSizeLimit> full;
            if (full_disk) {
                ASSERT_TRUE(full.emplace(16).ok());
            }
            app.remember(0);
            app.memory_saver.wait_idle();
        }
        // Each status check follows this frame.
        frames.frame(app);
    };
    // The status is set before each failing save, so a changed text shows what the save reported,
    // and an unchanged one shows it said nothing.
    app.status = "avant";
    remember(true);
    EXPECT_EQ(app.status, "Analyses non enregistrées : disque plein");
    app.status = "autre chose";
    remember(true);
    EXPECT_EQ(app.status, "autre chose") << "said once";
    remember(false);
    EXPECT_EQ(app.status, "autre chose");
    const memory::Memory written = memory::Memory::open(app.memory.path);
    ASSERT_NE(written.get(dir / "b.flac"), nullptr);
    EXPECT_EQ(written.get(dir / "b.flac")->cues[0], 3.0) << "the last change is written";
    std::filesystem::remove(*app.memory.path);
    // A folder in the file's place makes the next save fail with its own message, said once more
    // after the success at 3.0.
    std::filesystem::create_directory(*app.memory.path);
    remember(false);
    EXPECT_EQ(app.status, "Analyses non enregistrées : c'est un dossier");
}

// Only the stored case writes; a missing path, a missing analysis or a load under way leaves the
// memory and its file empty.
INSTANTIATE_TEST_SUITE_P(Cases, Remember,
                         testing::Values(RememberCase{"stored", true, true, false, true},
                                         RememberCase{"no_file", false, true, false, false},
                                         RememberCase{"no_analysis", true, false, false, false},
                                         // The analysis is still the previous track's.
                                         RememberCase{"while_loading", true, true, true, false}),
                         [](const testing::TestParamInfo<RememberCase>& info) { return std::string(info.param.name); });

}  // namespace
