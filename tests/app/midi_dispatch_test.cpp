// What controller input does: each action with its value, the jog and nudge bends, and the lamps.

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/midi_steps.h"
#include "app_fixture.h"
#include "midi/midi_fixture.h"

namespace {

using app_test::drain;
using app_test::only;
using app_test::set_playing;
using app_test::set_position;
using engine::Cmd;
using midi::Absolute;
using midi::Action;
using midi::Button;
using midi::Relative;

class MidiDispatch : public testing::Test {
protected:
    MidiDispatch() {
        auto spy = app_test::spy_engine();
        app.engine = std::move(spy.engine);
        sent = std::move(spy.sent);
    }
    void dispatch(const Action& action, const midi::Value& value) { app::midi_dispatch(app, context, action, value); }
    std::vector<Cmd> commands() { return drain(sent); }

    app::App app;
    platform::Receiver<Cmd> sent;
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
};

// Each case feeds one absolute value and checks both the App field and the last matching command
// sent to the engine. The expected numbers show the mappings: master at full travel gives 1.2, not
// 1; on eq, 0 gives -26, 127 gives 6, and 64 sits just above zero while 63 sits below it; on geq,
// 0 and 127 give -12 and 12, 64 gives 0 and 80 gives 3.
TEST_F(MidiDispatch, AbsoluteValuesSetTheFieldAndSendIt) {
    struct Case {
        const char* name;
        Action action;
        float v;
        // Reads back the App field the case changed, so one table can cover fields of different
        // types and decks.
        std::function<double(const app::App&)> field;
        double expected;
        // Extracts the value carried by the last command of the expected kind, or nothing when no
        // such command went out, which fails the ASSERT below.
        std::function<std::optional<double>(const std::vector<Cmd>&)> sent;
    };
    // Only adapts each generic picking lambda to the fixed std::function signature of Case::sent;
    // it adds no logic of its own.
    const auto last = [](auto pick) {
        return [pick](const std::vector<Cmd>& cmds) -> std::optional<double> { return pick(cmds); };
    };
    const Case cases[] = {
        {"crossfader", Action::Crossfader, 0.25f, [](const app::App& a) { return a.crossfader; }, 0.25,
         last([](const auto& c) { auto k = only<Cmd::Crossfader>(c); return k.empty() ? std::optional<double>() : k.back().position; })},
        {"master top", Action::Master, 1.0f, [](const app::App& a) { return a.master; }, 1.2,
         last([](const auto& c) { auto k = only<Cmd::Master>(c); return k.empty() ? std::optional<double>() : k.back().volume; })},
        {"cue mix", Action::CueMix, 0.75f, [](const app::App& a) { return a.cue_mix; }, 0.75,
         last([](const auto& c) { auto k = only<Cmd::CueMix>(c); return k.empty() ? std::optional<double>() : k.back().mix; })},
        {"cue volume", Action::CueVolume, 0.5f, [](const app::App& a) { return a.cue_volume; }, 0.5,
         last([](const auto& c) { auto k = only<Cmd::CueVolume>(c); return k.empty() ? std::optional<double>() : k.back().volume; })},
        {"volume B", {Action::Volume, 1}, 0.3f, [](const app::App& a) { return a.decks[1].volume; }, 0.3,
         last([](const auto& c) { auto k = only<Cmd::Volume>(c); return k.empty() || k.back().deck != 1 ? std::optional<double>() : k.back().volume; })},
        {"eq 64", {Action::Eq, 0, 2}, 64 / 127.0f, [](const app::App& a) { return a.decks[0].eq[2]; }, 0.0472,
         last([](const auto& c) { auto k = only<Cmd::Eq>(c); return k.empty() ? std::optional<double>() : k.back().gains[2]; })},
        {"eq 63", {Action::Eq, 0, 1}, 63 / 127.0f, [](const app::App& a) { return a.decks[0].eq[1]; }, -0.2047,
         last([](const auto& c) { auto k = only<Cmd::Eq>(c); return k.empty() ? std::optional<double>() : k.back().gains[1]; })},
        {"eq 0", {Action::Eq, 1, 0}, 0.0f, [](const app::App& a) { return a.decks[1].eq[0]; }, -26,
         last([](const auto& c) { auto k = only<Cmd::Eq>(c); return k.empty() ? std::optional<double>() : k.back().gains[0]; })},
        {"eq 127", {Action::Eq, 1, 0}, 1.0f, [](const app::App& a) { return a.decks[1].eq[0]; }, 6,
         last([](const auto& c) { auto k = only<Cmd::Eq>(c); return k.empty() ? std::optional<double>() : k.back().gains[0]; })},
        {"geq 127", {Action::Geq, 0, 15}, 1.0f, [](const app::App& a) { return a.decks[0].geq_gains[15]; }, 12,
         last([](const auto& c) { auto k = only<Cmd::Geq>(c); return k.empty() ? std::optional<double>() : k.back().gains[15]; })},
        {"geq 0", {Action::Geq, 0, 3}, 0.0f, [](const app::App& a) { return a.decks[0].geq_gains[3]; }, -12,
         last([](const auto& c) { auto k = only<Cmd::Geq>(c); return k.empty() ? std::optional<double>() : k.back().gains[3]; })},
        {"geq 64", {Action::Geq, 0, 3}, 64 / 127.0f, [](const app::App& a) { return a.decks[0].geq_gains[3]; }, 0,
         last([](const auto& c) { auto k = only<Cmd::Geq>(c); return k.empty() ? std::optional<double>() : k.back().gains[3]; })},
        {"geq 80", {Action::Geq, 1, 0}, 80 / 127.0f, [](const app::App& a) { return a.decks[1].geq_gains[0]; }, 3,
         last([](const auto& c) { auto k = only<Cmd::Geq>(c); return k.empty() ? std::optional<double>() : k.back().gains[0]; })},
        {"fx amount", {Action::FxAmount, 1, 2}, 0.1f, [](const app::App& a) { return a.decks[1].fx.amount[2]; }, 0.1,
         last([](const auto& c) { auto k = only<Cmd::Fx>(c); return k.empty() ? std::optional<double>() : k.back().params.amount[2]; })},
    };
    // Cases run on one fixture, so commands() must drain after each case, or later cases would
    // read earlier commands.
    for (const Case& c : cases) {
        dispatch(c.action, Absolute{c.v});
        EXPECT_NEAR(c.field(app), c.expected, 1e-3) << c.name;
        const auto value = c.sent(commands());
        ASSERT_TRUE(value) << c.name;
        EXPECT_NEAR(*value, c.expected, 1e-3) << c.name;
    }
    // A geq move marks deck A's graphic equaliser as needing a rebuild, on top of sending the
    // gains.
    EXPECT_TRUE(app.decks[0].geq_dirty);
}

// Each action accepts only its own kind of value: an absolute control gets nothing from a button,
// a button acts on press only, and a relative jog ignores buttons. None of these four calls may
// change state or send anything.
TEST_F(MidiDispatch, AbsoluteActionsIgnoreButtonsAndButtonsIgnoreReleases) {
    dispatch(Action::Crossfader, Button{true});
    dispatch({Action::Pfl, 0}, Button{false});
    dispatch({Action::Pfl, 0}, Absolute{1.0f});
    dispatch({Action::Jog, 0}, Button{true});
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(app.crossfader, 0.0f);
    EXPECT_FALSE(app.decks[0].pfl);
}

// With up_faster the top of the fader (1.0) raises the pitch; without it the direction flips. The
// range index sets the span: range 1 reaches ±0.08, range 2 reaches ±0.16, and range 3 reaches
// ±0.5, while 0.5 is the centre and gives 0.
TEST_F(MidiDispatch, PitchFollowsTheDirectionSettingAndSendsOnlyChanges) {
    struct Case {
        bool up_faster;
        float v;
        std::size_t range;
        double pitch;
    };
    for (const Case& c : {Case{true, 1.0f, 1, 0.08}, Case{false, 1.0f, 1, -0.08}, Case{true, 0.0f, 2, -0.16},
                          Case{false, 0.0f, 3, 0.5}, Case{true, 0.5f, 1, 0.0}}) {
        app.pitch_up_faster = c.up_faster;
        // Resetting the deck and starting from pitch 0.01 makes every case a real change, so
        // exactly one Rate command is expected each time.
        app.decks[0] = {};
        app.decks[0].pitch = 0.01;
        app.decks[0].pitch_range = c.range;
        // Sync is turned on first to prove that a manual pitch move always turns it off.
        app.decks[0].sync = true;
        dispatch({Action::Pitch, 0}, Absolute{c.v});
        EXPECT_NEAR(app.decks[0].pitch, c.pitch, 1e-9);
        EXPECT_FALSE(app.decks[0].sync);
        const auto rates = only<Cmd::Rate>(commands());
        ASSERT_EQ(rates.size(), 1u);
        // The engine rate is 1 plus the pitch, e.g. pitch 0.08 is sent as rate 1.08.
        EXPECT_NEAR(rates[0].rate, 1 + c.pitch, 1e-9);
    }
    // The same value again sends nothing, unless a glide started meanwhile.
    dispatch({Action::Pitch, 0}, Absolute{0.5f});
    EXPECT_TRUE(commands().empty());
    // An active glide counts as a change even at the same fader value, so the Rate is sent again
    // and the glide ends.
    app.decks[0].gliding = true;
    dispatch({Action::Pitch, 0}, Absolute{0.5f});
    EXPECT_EQ(only<Cmd::Rate>(commands()).size(), 1u);
    EXPECT_FALSE(app.decks[0].gliding);
}

// Every deck toggle starts from its default. GeqOn starts on, so the first press turns it off; it
// still marks the equaliser dirty and sends a Geq command carrying on = false.
TEST_F(MidiDispatch, ToggleButtonsFlipTheDeckAndSendTheNewState) {
    dispatch({Action::Pfl, 1}, Button{true});
    dispatch({Action::Reverse, 0}, Button{true});
    dispatch({Action::PingPong, 1}, Button{true});
    dispatch({Action::Fx, 0, 1}, Button{true});
    dispatch({Action::GeqOn, 1}, Button{true});
    const auto cmds = commands();
    EXPECT_TRUE(app.decks[1].pfl);
    EXPECT_TRUE(app.decks[0].reverse);
    EXPECT_TRUE(app.decks[1].ping_pong);
    EXPECT_TRUE(app.decks[0].fx.on[1]);
    EXPECT_FALSE(app.decks[1].geq_on);
    EXPECT_TRUE(app.decks[1].geq_dirty);
    ASSERT_EQ(only<Cmd::Pfl>(cmds).size(), 1u);
    EXPECT_TRUE(only<Cmd::Pfl>(cmds)[0].on);
    EXPECT_EQ(only<Cmd::Pfl>(cmds)[0].deck, 1u);
    EXPECT_TRUE(only<Cmd::Reverse>(cmds).at(0).on);
    EXPECT_TRUE(only<Cmd::PingPong>(cmds).at(0).on);
    EXPECT_TRUE(only<Cmd::Fx>(cmds).at(0).params.on[1]);
    EXPECT_FALSE(only<Cmd::Geq>(cmds).at(0).on);

    // A second press on the same toggle flips it back and sends the new, off state.
    dispatch({Action::Pfl, 1}, Button{true});
    EXPECT_FALSE(app.decks[1].pfl);
    EXPECT_FALSE(only<Cmd::Pfl>(commands()).at(0).on);
}

TEST_F(MidiDispatch, CrossfaderPresetsAndLoopOff) {
    // CrossB, CrossMid and CrossA set the crossfader to 1, 0.5 and 0 and send that position at
    // once.
    const std::pair<Action, float> presets[] = {{Action::CrossB, 1.0f}, {Action::CrossMid, 0.5f}, {Action::CrossA, 0.0f}};
    for (const auto& [action, position] : presets) {
        dispatch(action, Button{true});
        EXPECT_EQ(app.crossfader, position);
        EXPECT_EQ(only<Cmd::Crossfader>(commands()).at(0).position, position);
    }
    // All three loop fields are filled so the test can show that LoopOff clears every one of them,
    // not only the active range.
    app.decks[1].loop_range = std::pair(100.0, 200.0);
    app.decks[1].loop_beats = 4.0;
    app.decks[1].loop_in = 100.0;
    dispatch({Action::LoopOff, 1}, Button{true});
    EXPECT_FALSE(app.decks[1].loop_range || app.decks[1].loop_beats || app.decks[1].loop_in);
    const auto loops = only<Cmd::Loop>(commands());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].deck, 1u);
    // LoopOff sends a single Loop command for the deck with no range, which ends the loop in the
    // engine.
    EXPECT_FALSE(loops[0].range);
}

TEST_F(MidiDispatch, PitchZeroAndGlide) {
    app::Deck& deck = app.decks[0];
    deck.pitch = 0.05;
    deck.sync = true;
    // The first glide press starts a glide back to rate 1.0 over the deck's glide_secs and turns
    // sync off, while leaving pitch at its current value.
    dispatch({Action::PitchGlide, 0}, Button{true});
    EXPECT_TRUE(deck.gliding);
    EXPECT_FALSE(deck.sync);
    const auto glides = only<Cmd::Glide>(commands());
    ASSERT_EQ(glides.size(), 1u);
    EXPECT_EQ(glides[0].target, 1.0);
    EXPECT_EQ(glides[0].seconds, deck.glide_secs);

    // Stands in for the engine having moved the pitch part way during the glide.
    deck.pitch = 0.03;  // reached so far
    // A second press while gliding stops the glide where it is and pins the rate there: pitch 0.03
    // is sent as rate 1.03.
    dispatch({Action::PitchGlide, 0}, Button{true});
    EXPECT_FALSE(deck.gliding);
    EXPECT_NEAR(only<Cmd::Rate>(commands()).at(0).rate, 1.03, 1e-12);

    dispatch({Action::PitchZero, 0}, Button{true});
    EXPECT_EQ(deck.pitch, 0.0);
    EXPECT_EQ(only<Cmd::Rate>(commands()).at(0).rate, 1.0);
    // Once pitch is already 0, neither PitchZero nor PitchGlide has anything to do, so no command
    // goes out and no glide starts.
    dispatch({Action::PitchZero, 0}, Button{true});
    dispatch({Action::PitchGlide, 0}, Button{true});  // at exactly 0: nothing
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(deck.gliding);
}

// Sync needs a tempo on both decks. With 120 and 125 BPM, deck A's pitch becomes 125/120 - 1,
// about 0.0417, so its tempo matches deck B.
TEST_F(MidiDispatch, SyncTurnsOnOnlyWhenTheTempoMatches) {
    dispatch({Action::Sync, 0}, Button{true});  // no tracks: no match
    EXPECT_FALSE(app.decks[0].sync);
    app.decks[0].loaded = app_test::track(120);
    app.decks[1].loaded = app_test::track(125);
    dispatch({Action::Sync, 0}, Button{true});
    EXPECT_TRUE(app.decks[0].sync);
    EXPECT_NEAR(app.decks[0].pitch, 125.0 / 120 - 1, 1e-9);
    // Drains the Rate sent by turning sync on, so the check below sees only what turning it off
    // sends.
    commands();
    // Turning sync off keeps the matched pitch and sends nothing.
    dispatch({Action::Sync, 0}, Button{true});
    EXPECT_FALSE(app.decks[0].sync);
    EXPECT_TRUE(commands().empty());
}

// Places deck B at frame 44100 of a 120 BPM track, so loops, cues and hot cues have a position to
// start from.
TEST_F(MidiDispatch, DeckButtonsReachTheDeckActions) {
    app.decks[1].loaded = app_test::track(120);
    set_position(*app.engine, 1, 44100);
    // Loop index 2 gives a 2-beat loop; pressing the same loop again leaves it.
    dispatch({Action::Loop, 1, 2}, Button{true});
    EXPECT_EQ(app.decks[1].loop_beats, 2.0);
    dispatch({Action::Loop, 1, 2}, Button{true});
    EXPECT_FALSE(app.decks[1].loop_beats) << "the same loop again leaves it";
    dispatch({Action::HotCue, 1, 3}, Button{true});
    // A hot cue set at frame 44100 is stored as 1.0, while the cue point keeps the raw 44100, so
    // the two use different units.
    EXPECT_NEAR(app.decks[1].hot_cues[3].value_or(-1), 1.0, 1e-9);
    dispatch({Action::Cue, 1}, Button{true});
    EXPECT_EQ(app.decks[1].cue_point, 44100);
    dispatch({Action::KeyLock, 1}, Button{true});
    EXPECT_TRUE(app.decks[1].keylock);
    dispatch({Action::KeyLock, 1}, Button{true});
    EXPECT_FALSE(app.decks[1].keylock);
    dispatch({Action::HotCue, 1, 2}, Button{false});
    EXPECT_FALSE(app.decks[1].hot_cues[2]) << "a release does nothing";
}

// A deck that is loading ignores hot cues both ways: a set cue does not jump, and an empty one is
// not stored, because the position still belongs to the previous track.
TEST_F(MidiDispatch, HotCuesDoNothingWhileTheDeckLoads) {
    app.decks[1].loaded = app_test::track(120);
    app.decks[1].loading = true;
    app.decks[1].hot_cues[0] = 5.0;
    set_position(*app.engine, 1, 44100);
    dispatch({Action::HotCue, 1, 0}, Button{true});
    dispatch({Action::HotCue, 1, 1}, Button{true});
    EXPECT_TRUE(commands().empty()) << "no jump";
    EXPECT_FALSE(app.decks[1].hot_cues[1]) << "no cue stored";
}

// ListStop does nothing without a queue. With one, it drops the queue and sends a pause to each
// deck, deck 0 first and then deck 1.
TEST_F(MidiDispatch, ListStopEndsSimplePlaybackOnly) {
    dispatch(Action::ListStop, Button{true});
    EXPECT_TRUE(commands().empty()) << "without simple playback the decks are not paused";
    app.queue = app::Queue{};
    app.queue->items = {1, 2};
    dispatch(Action::ListStop, Button{true});
    EXPECT_FALSE(app.queue);
    const auto plays = only<Cmd::Play>(commands());
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].deck, 0u);
    EXPECT_FALSE(plays[0].playing);
    EXPECT_EQ(plays[1].deck, 1u);
    EXPECT_FALSE(plays[1].playing);
}

// A library of three tracks whose files do not exist: a load starts, and fails later on its thread.
library::Library three_tracks() {
    // The names only make the tracks distinct; tests rely on their indices 0, 1 and 2.
    library::Library library;
    for (const char* name : {"un", "deux", "trois"}) {
        library::Track track;
        track.title = name;
        track.path = std::filesystem::path("/nonexistent") / name;
        library.tracks.push_back(track);
    }
    return library;
}

// Load takes the library's selected track. With no selection it leaves both the queue and the deck
// alone.
TEST_F(MidiDispatch, LoadTakesTheSelectedTrackAndEndsSimplePlayback) {
    app.library = three_tracks();
    app.queue = app::Queue{};
    dispatch({Action::Load, 1}, Button{true});
    EXPECT_TRUE(app.queue) << "nothing selected: nothing happens";
    EXPECT_FALSE(app.decks[1].loading);

    app.selected_track = 2;
    // Selecting track 2 and loading deck B ends the queue, starts loading track 2 there and leaves
    // deck A untouched.
    dispatch({Action::Load, 1}, Button{true});
    EXPECT_FALSE(app.queue);
    EXPECT_TRUE(app.decks[1].loading);
    EXPECT_EQ(app.decks[1].track, 2u);
    EXPECT_FALSE(app.decks[0].loading);
}

// The queue holds library tracks 0 and 2 at pos 0, playing on deck B, paused and with a fade
// pending, so the test can show that ListNext clears both.
TEST_F(MidiDispatch, ListNextLoadsTheNextItemToPlayUntilTheLast) {
    app.library = three_tracks();
    app.queue = app::Queue{};
    app.queue->items = {0, 2};
    app.queue->deck = 1;
    app.queue->paused = true;
    app.queue->fade = app::QueueFade{};
    // ListNext advances to pos 1, loads track 2 on the queue's deck with autoplay, and first
    // pauses the other deck.
    dispatch(Action::ListNext, Button{true});
    ASSERT_TRUE(app.queue);
    EXPECT_EQ(app.queue->pos, 1u);
    EXPECT_FALSE(app.queue->paused);
    EXPECT_FALSE(app.queue->fade);
    EXPECT_EQ(app.decks[1].track, 2u);
    EXPECT_TRUE(app.decks[1].loading);
    EXPECT_TRUE(app.decks[1].autoplay);
    const auto plays = only<Cmd::Play>(commands());
    ASSERT_FALSE(plays.empty());
    EXPECT_EQ(plays[0].deck, 0u) << "the other deck stops first";
    EXPECT_FALSE(plays[0].playing);

    // At the last item ListNext stays put and sends nothing, and with no queue it also sends
    // nothing.
    dispatch(Action::ListNext, Button{true});  // at the last item
    EXPECT_EQ(app.queue->pos, 1u);
    EXPECT_TRUE(commands().empty());
    app.queue.reset();
    dispatch(Action::ListNext, Button{true});
    EXPECT_TRUE(commands().empty());
}

// ListPrev without a queue leaves things as they are. ListPlay without a queue builds one from the
// filtered list, starting at the selected track's row.
TEST_F(MidiDispatch, ListPlayAndPreviousDriveSimplePlayback) {
    app.library = three_tracks();
    app.filtered = {0, 1, 2};
    app.selected_track = 1;
    dispatch(Action::ListPrev, Button{true});
    EXPECT_FALSE(app.queue) << "previous without simple playback does nothing";

    dispatch(Action::ListPlay, Button{true});
    ASSERT_TRUE(app.queue) << "play without simple playback starts the shown list";
    EXPECT_EQ(app.queue->items, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(app.queue->pos, 1u) << "from the selected track";
    // The test takes whichever deck the queue chose rather than assuming one.
    const std::size_t deck = app.queue->deck;
    EXPECT_EQ(app.decks[deck].track, 1u);

    // Just after starting, the track is still near its beginning, so ListPrev goes back to the
    // previous item (pos 0, track 0) rather than restarting the current one.
    dispatch(Action::ListPrev, Button{true});
    EXPECT_EQ(app.queue->pos, 0u) << "early in a track, previous goes back one item";
    EXPECT_EQ(app.decks[deck].track, 0u);
    // Drains the commands from the loads above so only the play/pause below is checked.
    commands();

    // The track lands, and plays.
    app.decks[deck].loading = false;
    // Autoplay is cleared so the landed track is playing by engine state alone; ListPlay must then
    // act as play/pause on the queue's deck.
    app.decks[deck].autoplay = false;
    app.decks[deck].loaded = app_test::track(120.0);
    set_playing(*app.engine, deck, true);
    dispatch(Action::ListPlay, Button{true});
    const auto plays = only<Cmd::Play>(commands());
    ASSERT_FALSE(plays.empty());
    EXPECT_EQ(plays[0].deck, deck) << "with simple playback, play/pause acts on its deck";
}

// A jog on a deck with no track sends nothing. On a stopped deck each step seeks 441 frames, so 3
// steps from 10000 seek to 11323 and leave the jog at 0.
TEST_F(MidiDispatch, JogSeeksAStoppedDeckAndFeedsAPlayingOne) {
    dispatch({Action::Jog, 0}, Relative{3});  // no track: nothing
    EXPECT_TRUE(commands().empty());
    app.decks[0].loaded = app_test::track(120);
    set_position(*app.engine, 0, 10000);
    dispatch({Action::Jog, 0}, Relative{3});
    const auto seeks = only<Cmd::Seek>(commands());
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_NEAR(seeks[0].pos, 10000 + 1323, 1e-9);
    EXPECT_EQ(app.decks[0].jog, 0.0);

    // On a playing deck the steps are stored in jog for jog_bends to turn into a bend, and no seek
    // goes out.
    set_playing(*app.engine, 0, true);
    dispatch({Action::Jog, 0}, Relative{3});
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(app.decks[0].jog, 3.0);
    // Absolute values are not steps, so they leave the stored jog unchanged.
    dispatch({Action::Jog, 0}, Absolute{1.0f});  // only steps move the jog
    EXPECT_EQ(app.decks[0].jog, 3.0);
}

TEST_F(MidiDispatch, JogBendDecaysAndIsSentOnlyWhenItMoves) {
    app::Deck& deck = app.decks[0];
    deck.jog = 3;
    app::jog_bends(app, context);
    auto bends = only<Cmd::Bend>(commands());
    ASSERT_EQ(bends.size(), 1u);
    EXPECT_NEAR(bends[0].bend, 0.012, 1e-12);
    EXPECT_NEAR(deck.jog, 2.4, 1e-12);
    EXPECT_TRUE(context.take_repaint());

    // The loop is capped at 100 frames so a jog that never reaches 0 fails the checks below
    // instead of hanging.
    int frames = 1;
    while (deck.jog != 0 && frames < 100) {
        app::jog_bends(app, context);
        ++frames;
    }
    EXPECT_EQ(deck.jog, 0.0);
    EXPECT_LT(frames, 30);
    // The first call at rest sends the final zero bend, and the drain discards it. The second call
    // must send nothing, because bend_sent already holds 0.
    app::jog_bends(app, context);  // at rest: the last bend sent is 0 and nothing more goes
    commands();
    app::jog_bends(app, context);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(deck.bend_sent, 0.0);
    (void)context.take_repaint();

    // 1000 steps would give a bend of 4, but the sent bend stops at 0.12.
    deck.jog = 1000;
    app::jog_bends(app, context);
    EXPECT_NEAR(only<Cmd::Bend>(commands()).at(0).bend, 0.12, 1e-12);
}

// A nudge press sets midi_nudge to ±0.04 and its release sets it back to 0.
TEST_F(MidiDispatch, NudgesActOnPressAndReleaseAndAddToTheBend) {
    dispatch({Action::NudgePlus, 1}, Button{true});
    EXPECT_EQ(app.decks[1].midi_nudge, 0.04);
    app.decks[1].button_nudge = -0.04;
    app.decks[1].jog = 5;
    // The bend adds both nudges and the jog: 0.04 - 0.04 + 5 × 0.004 = 0.02.
    app::jog_bends(app, context);
    auto bends = only<Cmd::Bend>(commands());
    ASSERT_EQ(bends.size(), 1u);
    EXPECT_EQ(bends[0].deck, 1u);
    EXPECT_NEAR(bends[0].bend, 0.02, 1e-12);
    dispatch({Action::NudgePlus, 1}, Button{false});
    EXPECT_EQ(app.decks[1].midi_nudge, 0.0);
    dispatch({Action::NudgeMinus, 0}, Button{true});
    EXPECT_EQ(app.decks[0].midi_nudge, -0.04);
}

// Browse moves by relative steps, and BrowseUp and BrowseDown by one row on press. The row is
// clamped to the filtered list, e.g. +5 from row 3 stops at row 5. The cases fit treating a
// missing or hidden selection as one row before row 0: +1 gives row 0, +2 gives row 1, and -5
// clamps to 0.
TEST_F(MidiDispatch, BrowsingMovesTheSelectionWithinTheList) {
    struct Case {
        const char* name;
        std::vector<std::size_t> filtered;
        std::optional<std::size_t> selected;
        Action action;
        midi::Value value;
        // Filtered holds library indices, so the selection is a track index while the expected row
        // is its position in the list.
        std::optional<std::size_t> row;  // absent: nothing changes
    };
    const std::vector<std::size_t> six = {40, 41, 42, 43, 44, 45};
    const Case cases[] = {
        {"-5 without selection", six, std::nullopt, Action::Browse, Relative{-5}, 0},
        {"+5 from row 3", six, 43, Action::Browse, Relative{5}, 5},
        {"+1 without selection", six, std::nullopt, Action::Browse, Relative{1}, 0},
        {"+2 from a track not shown", six, 7, Action::Browse, Relative{2}, 1},
        {"-1 from row 2", six, 42, Action::Browse, Relative{-1}, 1},
        {"empty list", {}, 3, Action::Browse, Relative{1}, std::nullopt},
        {"up from row 0", six, 40, Action::BrowseUp, Button{true}, 0},
        {"up from row 4", six, 44, Action::BrowseUp, Button{true}, 3},
        {"up without selection", six, std::nullopt, Action::BrowseUp, Button{true}, 0},
        {"down from the last row", six, 45, Action::BrowseDown, Button{true}, 5},
        {"down from row 1", six, 41, Action::BrowseDown, Button{true}, 2},
        {"down from a track not shown", six, 7, Action::BrowseDown, Button{true}, 0},
        {"down released", six, 41, Action::BrowseDown, Button{false}, std::nullopt},
    };
    for (const Case& c : cases) {
        app.filtered = c.filtered;
        app.selected_track = c.selected;
        // Cleared so a case that must change nothing can show that no scroll was requested.
        app.scroll_to_row.reset();
        dispatch(c.action, c.value);
        if (!c.row) {
            EXPECT_EQ(app.selected_track, c.selected) << c.name;
            EXPECT_FALSE(app.scroll_to_row) << c.name;
            continue;
        }
        EXPECT_EQ(app.scroll_to_row, c.row) << c.name;
        EXPECT_EQ(app.selected_track, c.filtered[*c.row]) << c.name;
    }
}

// Binds lampable actions on both decks plus two that have no lamp. Only lamp state changes are
// sent, as note-on messages with velocity 127 for lit and 0 for dark.
TEST_F(MidiDispatch, LampsFollowTheDecksAndChangesAreSentOnce) {
    test::FakeController controller;
    app.midi = std::move(controller.midi);
    const auto bind = [&](const Action& action, std::uint8_t note) {
        app.midi.map.push_back({action, midi::Binding{midi::Binding::NOTE, 0, note, false}});
    };
    bind({Action::Play, 0}, 1);
    bind({Action::Sync, 1}, 2);
    bind({Action::HotCue, 0, 2}, 3);
    bind({Action::Loop, 1, 0}, 4);
    bind({Action::Loop, 1, 1}, 5);
    bind({Action::Fx, 0, 2}, 6);
    bind({Action::PitchGlide, 1}, 7);
    bind({Action::GeqOn, 0}, 8);
    bind({Action::Cue, 0}, 9);       // never a lamp
    bind({Action::Volume, 0}, 10);   // never a lamp

    // The first call sends every lamp's state, since none was sent before. Only deck A's GeqOn is
    // lit, because geq_on starts on.
    app::controller_leds(app);
    // In the order of Action::all: deck A's lamps, then deck B's.
    const std::vector<midi::Bytes> first = {{0x90, 1, 0}, {0x90, 3, 0}, {0x90, 6, 0}, {0x90, 8, 127},
                                            {0x90, 2, 0}, {0x90, 7, 0}, {0x90, 4, 0}, {0x90, 5, 0}};
    EXPECT_EQ(*controller.sent, first);
    controller.sent->clear();
    // Nothing changed, so a second call must send nothing.
    app::controller_leds(app);
    EXPECT_TRUE(controller.sent->empty());

    // Changes every lamp. Loop index 1 matches a 1-beat loop, so only note 5 lights; note 4 stays
    // dark and is not sent again.
    set_playing(*app.engine, 0, true);
    app.decks[1].sync = true;
    app.decks[0].hot_cues[2] = 12.5;
    app.decks[1].loop_beats = 1.0;
    app.decks[0].fx.on[2] = true;
    app.decks[1].gliding = true;
    app.decks[0].geq_on = false;
    app::controller_leds(app);
    const std::vector<midi::Bytes> lit = {{0x90, 1, 127}, {0x90, 3, 127}, {0x90, 6, 127}, {0x90, 8, 0},
                                          {0x90, 2, 127}, {0x90, 7, 127}, {0x90, 5, 127}};
    EXPECT_EQ(*controller.sent, lit);
}

// Play pressed on a loading deck asks for the coming track to start when it lands: the lamp lights
// at once and goes out when the press is taken back.
TEST_F(MidiDispatch, ThePlayLampShowsAStartPendingOnALoadingDeck) {
    // Deck B has a track and is loading; its lamp state is sent once before any press.
    test::FakeController controller;
    app.midi = std::move(controller.midi);
    app.midi.map.push_back({Action(Action::Play, 1), midi::Binding{midi::Binding::NOTE, 0, 1, false}});
    app.decks[1].loaded = app_test::track(120.0);
    app.decks[1].loading = true;
    app::controller_leds(app);
    // The first press asks for the coming track to start, which lights the lamp. The second press
    // takes that back, and the lamp goes dark.
    dispatch({Action::Play, 1}, Button{true});
    app::controller_leds(app);
    dispatch({Action::Play, 1}, Button{true});
    app::controller_leds(app);
    const std::vector<midi::Bytes> expected = {{0x90, 1, 0}, {0x90, 1, 127}, {0x90, 1, 0}};
    EXPECT_EQ(*controller.sent, expected);
    EXPECT_TRUE(commands().empty()) << "the engine still holds the previous track";
}

// The ListPlay lamp follows the queue's deck. A control binding on channel 3 sends status 0xB3,
// and the lamp lights only once deck 1 plays.
TEST_F(MidiDispatch, TheListLampShowsSimplePlaybackPlaying) {
    test::FakeController controller;
    app.midi = std::move(controller.midi);
    app.midi.map.push_back({Action(Action::ListPlay), midi::Binding{midi::Binding::CONTROL, 3, 40, false}});
    app::controller_leds(app);
    app.queue = app::Queue{};
    app.queue->deck = 1;
    // A queue whose deck is stopped keeps the lamp dark, the same as the first call, so nothing is
    // sent.
    app::controller_leds(app);  // the queue's deck does not play
    set_playing(*app.engine, 1, true);
    app::controller_leds(app);
    const std::vector<midi::Bytes> expected = {{0xB3, 40, 0}, {0xB3, 40, 127}};
    EXPECT_EQ(*controller.sent, expected);
}

// The list's track loading with a start asked for lights the list's lamp, as a pending start lights
// the deck's; ListPlay takes the start back and the lamp goes out.
TEST_F(MidiDispatch, TheListLampShowsAStartPendingWhileTheListsTrackLoads) {
    test::FakeController controller;
    app.midi = std::move(controller.midi);
    app.midi.map.push_back({Action(Action::ListPlay), midi::Binding{midi::Binding::CONTROL, 3, 40, false}});
    // A queue on deck 1 holding track 0 at pos 0, not paused; the deck is loading with autoplay,
    // which lights the lamp on the first call.
    app.queue = app::Queue{"Liste", {0}, std::nullopt, 0, 1, false, std::nullopt};
    app.decks[1].loaded = app_test::track(120.0);
    app.decks[1].loading = true;
    app.decks[1].autoplay = true;
    app::controller_leds(app);
    // ListPlay on a pending start pauses the queue and takes the start back, so the lamp goes out
    // without any Play reaching the engine.
    dispatch(Action::ListPlay, Button{true});
    app::controller_leds(app);
    EXPECT_TRUE(app.queue->paused);
    const std::vector<midi::Bytes> expected = {{0xB3, 40, 127}, {0xB3, 40, 0}};
    EXPECT_EQ(*controller.sent, expected);
    EXPECT_TRUE(only<Cmd::Play>(commands()).empty()) << "the engine still holds the previous track";
}

// The fake controller is built disconnected, while an output is still attached, so the test shows
// that being unconnected alone stops lamp output and leaves the lamp state empty.
TEST_F(MidiDispatch, NoLampWithoutAConnectedController) {
    test::FakeController controller(false);
    controller.midi.outputs.push_back(std::make_unique<test::RecordingOutput>(controller.sent));
    app.midi = std::move(controller.midi);
    app.midi.map.push_back({Action(Action::GeqOn, 0), midi::Binding{midi::Binding::NOTE, 0, 8, false}});
    app::controller_leds(app);
    EXPECT_TRUE(controller.sent->empty());
    EXPECT_TRUE(app.midi.leds.empty());
}

// Three messages are queued before one poll. The control at 127 gives 1.0, the CrossB note also
// gives 1.0, and the control at 0 gives 0.0. Sent in arrival order, they leave the crossfader at
// 0.
TEST_F(MidiDispatch, InputIsPolledAndDispatchedInArrivalOrder) {
    test::FakeController controller;
    controller.bind(Action::Crossfader, {midi::Binding::CONTROL, 0, 7, false});
    controller.bind(Action::CrossB, {midi::Binding::NOTE, 0, 1, false});
    app.midi = std::move(controller.midi);
    controller.receive({0xB0, 7, 127});
    controller.receive({0x90, 1, 127});
    controller.receive({0xB0, 7, 0});
    app::midi_input(app, context);
    const auto moves = only<Cmd::Crossfader>(commands());
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].position, 1.0f);
    EXPECT_EQ(moves[1].position, 1.0f);
    EXPECT_EQ(moves[2].position, 0.0f);
    EXPECT_EQ(app.crossfader, 0.0f);
}

}  // namespace
