// Every deck action on a deck whose load is under way, on an engine whose commands the test reads.
// The engine still holds the previous track, stopped, and the deck's analysis is still that
// track's: what the load resets (position, loops, direction, speed, grid, SYNC) is left alone, what
// the load keeps (key lock, back and forth) acts at once, and play and CUE only decide whether the
// coming track starts when it lands.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/frame_steps.h"
#include "app/midi_steps.h"
#include "app_fixture.h"
#include "support/temp_dir.h"

namespace {

using app_test::drain;
using engine::Cmd;
using midi::Absolute;
using midi::Action;
using midi::Button;
using midi::Relative;

constexpr double RATE = 44100;

// What an action may change of a deck.
struct Snapshot {
    std::optional<std::pair<double, double>> loop_range;
    std::optional<double> loop_beats;
    std::optional<double> loop_in;
    std::array<std::optional<double>, 4> hot_cues;
    double cue_point;
    double pitch;
    std::size_t pitch_range;
    std::optional<double> bpm;
    double offset;
    bool reverse;
    bool sync;
    bool gliding;
    bool autoplay;
    bool keylock;
    bool ping_pong;

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const app::Deck& d) {
    const std::optional<double> bpm = d.loaded ? d.loaded->bpm : std::nullopt;
    const double offset = d.loaded ? d.loaded->offset : -1.0;
    return {d.loop_range, d.loop_beats, d.loop_in, d.hot_cues, d.cue_point, d.pitch,    d.pitch_range, bpm,
            offset,       d.reverse,    d.sync,    d.gliding,  d.autoplay,  d.keylock, d.ping_pong};
}

// The kind of each command, as the variant's index.
std::vector<std::size_t> kinds(const std::vector<Cmd>& cmds) {
    std::vector<std::size_t> out;
    for (const auto& cmd : cmds) out.push_back(cmd.kind.index());
    return out;
}

template <typename T>
std::size_t kind() {
    return Cmd::Kind(T{}).index();
}

using Act = std::function<void(app::App&, platform::Context&)>;

Act press(Action action) {
    return [action](app::App& app, platform::Context& context) {
        app::midi_dispatch(app, context, action, Button{true});
    };
}

Act set(Action action, float value) {
    return [action, value](app::App& app, platform::Context& context) {
        app::midi_dispatch(app, context, action, Absolute{value});
    };
}

Act turn(Action action, std::int32_t steps) {
    return [action, steps](app::App& app, platform::Context& context) {
        app::midi_dispatch(app, context, action, Relative{steps});
    };
}

struct ActionCase {
    const char* name;
    Act act;
    std::function<void(Snapshot&)> changes;  // what the action changes of deck A; empty: nothing
    std::vector<std::size_t> sent;           // the kinds of the commands sent, in order
};

class OnALoadingDeck : public testing::TestWithParam<ActionCase> {
protected:
    void SetUp() override {
        app.engine = std::move(spy.engine);
        app.memory.path = dir / "analyses.tsv";
        // Deck A: the previous track, stopped 2 s in with a loop, and a new file loading whose
        // remembered cue is on the pads already.
        app::Deck& a = app.decks[0];
        a.loaded = app_test::track(120.0, 0.1);
        a.path = dir / "nouveau.flac";
        a.loading = true;
        a.hot_cues = {12.5, std::nullopt, std::nullopt, std::nullopt};
        a.loop_range = std::pair{1.0 * RATE, 1.5 * RATE};
        a.loop_beats = 1.0;
        a.loop_in = 0.5 * RATE;
        a.cue_point = 0.25 * RATE;
        a.pitch = 0.02;
        app_test::set_position(*app.engine, 0, 2 * RATE);
        // Deck B plays a track at 126 BPM, heard.
        app.decks[1].loaded = app_test::track(126.0);
        app_test::set_playing(*app.engine, 1, true);
        app_test::set_position(*app.engine, 1, 3 * RATE);
        app.crossfader = 1.0f;
        drain(spy.sent);
    }

    test_support::TempDir dir;
    app::App app;
    app_test::SpyEngine spy = app_test::spy_engine();
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
};

TEST_P(OnALoadingDeck, ActsOnlyOnWhatTheLoadKeeps) {
    const auto& c = GetParam();
    Snapshot expected = snapshot(app.decks[0]);
    if (c.changes) c.changes(expected);
    const Snapshot other = snapshot(app.decks[1]);

    c.act(app, context);

    EXPECT_EQ(snapshot(app.decks[0]), expected);
    EXPECT_EQ(snapshot(app.decks[1]), other) << "the other deck takes nothing from the loading one";
    EXPECT_EQ(kinds(drain(spy.sent)), c.sent);
    EXPECT_TRUE(app.decks[0].loading);
    app.memory_saver.wait_idle();
    EXPECT_TRUE(app.memory.entries.empty()) << "nothing of the previous track is remembered";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnALoadingDeck,
    testing::Values(
        // Play and CUE: the coming track starts when it lands, or not; nothing goes to the engine.
        ActionCase{"Play", [](app::App& a, platform::Context&) { a.play(0); }, [](Snapshot& s) { s.autoplay = true; }, {}},
        ActionCase{"ControllerPlay", press({Action::Play, 0}), [](Snapshot& s) { s.autoplay = true; }, {}},
        ActionCase{"Cue", [](app::App& a, platform::Context&) { a.cue(0); }, {}, {}},
        ActionCase{"ControllerCue", press({Action::Cue, 0}), {}, {}},
        // Hot cues: neither a jump in the previous track nor its position stored as a cue.
        ActionCase{"HotCueJump", press({Action::HotCue, 0, 0}), {}, {}},
        ActionCase{"HotCueStore", press({Action::HotCue, 0, 1}), {}, {}},
        // Loops: the load leaves every loop.
        ActionCase{"BeatLoop", [](app::App& a, platform::Context&) { a.beat_loop(0, 4); }, {}, {}},
        ActionCase{"SameBeatLoopAgain", [](app::App& a, platform::Context&) { a.beat_loop(0, 1); }, {}, {}},
        ActionCase{"ControllerBeatLoop", press({Action::Loop, 0, 3}), {}, {}},
        ActionCase{"LeaveLoop", [](app::App& a, platform::Context&) { a.leave_loop(0); }, {}, {}},
        ActionCase{"ControllerLeaveLoop", press({Action::LoopOff, 0}), {}, {}},
        // Direction and speed: the load turns the deck forward at normal speed.
        ActionCase{"ControllerReverse", press({Action::Reverse, 0}), {}, {}},
        ActionCase{"ControllerPitchFader", set({Action::Pitch, 0}, 0.2f), {}, {}},
        ActionCase{"ControllerPitchZero", press({Action::PitchZero, 0}), {}, {}},
        ActionCase{"ControllerGlide", press({Action::PitchGlide, 0}), {}, {}},
        // The jog of a stopped deck moves its track.
        ActionCase{"ControllerJog", turn({Action::Jog, 0}, 25), {}, {}},
        // SYNC, either way: the loading deck's tempo is the previous track's.
        ActionCase{"MatchTempo", [](app::App& a, platform::Context&) { EXPECT_FALSE(a.match_tempo(0)); }, {}, {}},
        ActionCase{"MatchPhase", [](app::App& a, platform::Context&) { a.match_phase(0); }, {}, {}},
        ActionCase{"ControllerSync", press({Action::Sync, 0}), {}, {}},
        ActionCase{"OtherDecksSync", press({Action::Sync, 1}), {}, {}},
        ActionCase{"SyncFollow",
                   [](app::App& a, platform::Context&) {
                       a.decks[0].sync = true;
                       app::sync_follow(a);
                   },
                   [](Snapshot& s) { s.sync = true; }, {}},
        // What the load keeps acts at once.
        ActionCase{"ControllerKeyLock", press({Action::KeyLock, 0}), [](Snapshot& s) { s.keylock = true; },
                   {kind<Cmd::KeyLock>()}},
        ActionCase{"ControllerBackAndForth", press({Action::PingPong, 0}), [](Snapshot& s) { s.ping_pong = true; },
                   {kind<Cmd::PingPong>()}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// Play and pause of the coming track, and how it meets simple playback: a press takes a start the
// list asked for back and ends the list; a start asked for by hand outlives what ends a list or
// another deck's actions, but not a new list, another load of the deck or CUE.
TEST(StartPending, FollowsThePressesOnItsDeckOnly) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    app::Deck& a = app.decks[0];
    a.loading = true;
    app.decks[1].loaded = app_test::track(120.0);

    // The list's start.
    app.queue.emplace();
    a.autoplay = true;
    app.play(0);
    EXPECT_FALSE(a.autoplay) << "the press takes the list's start back";
    EXPECT_FALSE(app.queue) << "and the list ends";
    app.play(0);
    EXPECT_TRUE(a.autoplay);

    // Other decks' actions and the end of no list leave it.
    app.play(1);
    app.cue(1);
    app.queue_end();
    app.queue_stop();
    EXPECT_TRUE(a.autoplay);
    EXPECT_FALSE(app.decks[1].autoplay);

    app.cue(0);
    EXPECT_FALSE(a.autoplay) << "CUE keeps the coming track at its start";
    app.play(0);
    ASSERT_TRUE(a.autoplay);

    app.library.emplace();
    library::Track track;
    track.title = "Autre";
    track.path = "/nulle/part.wav";
    app.library->tracks.push_back(track);
    app.queue_start("Liste", {0}, std::nullopt, context);
    EXPECT_FALSE(app.decks[1].autoplay);
    EXPECT_TRUE(a.autoplay) << "the list's own start on deck A";
    app.queue_end();
    app.decks[1].loading = true;
    app.play(1);
    ASSERT_TRUE(app.decks[1].autoplay);
    app.queue_start("Liste", {0}, std::nullopt, context);
    EXPECT_FALSE(app.decks[1].autoplay) << "a new list stops both decks, a coming track too";
    app.queue_end();
    app.play(1);
    app.load_into(1, 0, context, false);
    EXPECT_FALSE(app.decks[1].autoplay) << "another load of the deck comes stopped";
}

}  // namespace
