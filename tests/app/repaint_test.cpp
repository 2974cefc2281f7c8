#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/temp_home.h"
#include "midi/midi_fixture.h"
#include "recorder/recording.h"

namespace {

struct RepaintCase {
    const char* name;
    bool a_plays = false;
    bool b_loading = false;
    bool library_loading = false;
    bool repaint;
};

class ContinuousRepaint : public testing::TestWithParam<RepaintCase> {};

TEST_P(ContinuousRepaint, NextFrameAtOnceOnlyWhileSomethingMoves) {
    const auto& c = GetParam();
    app_test::Frames frames;
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app_test::set_playing(*app.engine, 0, c.a_plays);
    app.decks[1].loading = c.b_loading;
    platform::Sender<app::LibraryResult> loader;  // a loader still at work: it has sent nothing yet
    if (c.library_loading) {
        auto [tx, rx] = platform::channel<app::LibraryResult>();
        loader = std::move(tx);
        app.library_rx = std::move(rx);
    }
    frames.frame(app);  // the toolkit's own first-frame requests
    app.settle_until = {};  // the first frame's commands were acted on long ago
    frames.context.take_repaint();
    frames.frame(app);
    EXPECT_EQ(frames.context.take_repaint(), c.repaint);
    EXPECT_FALSE(frames.context.take_repaint_deadline()) << "no recording: no timed frame";
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinuousRepaint,
                         testing::Values(RepaintCase{"idle", false, false, false, false},
                                         RepaintCase{"deck_plays", true, false, false, true},
                                         RepaintCase{"deck_loads", false, true, false, true},
                                         RepaintCase{"library_loads", false, false, true, true}),
                         [](const testing::TestParamInfo<RepaintCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class TimedRepaint : public testing_support::TempHome {};

TEST_F(TimedRepaint, RecordingAsksForAFrameWithinATenthOfASecond) {
    app_test::Frames frames;
    app::App app;
    app.engine = engine::Engine::create();
    app.rec_toggle();
    ASSERT_TRUE(app.recording);
    frames.frame(app);      // the first frame's beat lengths
    app.settle_until = {};  // the engine acted on them and took the recorder long ago
    frames.context.take_repaint();
    frames.context.take_repaint_deadline();
    const auto before = std::chrono::steady_clock::now();
    frames.frame(app);
    const auto deadline = frames.context.take_repaint_deadline();
    ASSERT_TRUE(deadline);
    EXPECT_LE(*deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    EXPECT_GE(*deadline, before + std::chrono::milliseconds(100));
    EXPECT_FALSE(frames.context.take_repaint()) << "no deck plays: no frame at once";
}

}  // namespace

namespace {

TEST(TimedRepaintQueue, SimplePlaybackAsksForAFrameWithinATenthOfASecond) {
    app_test::Frames frames;
    app::App app;
    app.queue.emplace();
    frames.context.take_repaint_deadline();
    frames.frame(app);
    const auto deadline = frames.context.take_repaint_deadline();
    ASSERT_TRUE(deadline);
    EXPECT_LE(*deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
}

}  // namespace

namespace {

using midi::Action;

// A gesture made in one frame while the engine has not yet acted on anything (the spy engine
// never publishes): a command sent, or a controller message taken.
struct GestureCase {
    const char* name;
    bool q = false;                               // the Q key, which plays deck A
    std::optional<midi::Action> bound;            // bound to the controller's note 1
    std::optional<midi::Action> learning;         // the action being learned
    bool note = false;                            // the controller sends note 1
};

class RepaintAfterGesture : public testing::TestWithParam<GestureCase> {};

// The engine shows a command's effect (a deck playing, a new position) a device period or more
// after it was sent, and the frame that took a controller message drew the MIDI window and the
// learn banner before taking it: the frames that follow must come without any input.
TEST_P(RepaintAfterGesture, FramesFollowWithoutInput) {
    const auto& c = GetParam();
    app_test::Frames frames;
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.decks[0].loaded = app_test::track(120.0);
    app.decks[0].hot_cues[1] = 2.0;  // the pad jumps there
    test::FakeController controller;
    app.midi = std::move(controller.midi);
    if (c.bound) app.midi.map.push_back({*c.bound, midi::Binding{midi::Binding::NOTE, 0, 1, false}});
    app.midi.learn = c.learning;
    frames.frame(app);  // the first frame's beat lengths and the toolkit's own first-frame requests
    app_test::drain(spy.sent);
    app.settle_until = {};
    frames.context.take_repaint();

    if (c.note) controller.receive({0x90, 1, 127});
    frames.frame(app, c.q);
    // The gesture did reach the App.
    EXPECT_EQ(!app_test::drain(spy.sent).empty(), c.q || c.bound.has_value());
    EXPECT_EQ(app.midi.last_message.has_value(), c.note);
    EXPECT_EQ(app.midi.learn.has_value(), false) << "a note was learned";
    EXPECT_TRUE(frames.context.take_repaint()) << "the frame of the gesture asks for the next one";
    frames.frame(app);
    EXPECT_TRUE(frames.context.take_repaint()) << "and that one for the next: the engine may not have acted yet";

    // Half a second after the gesture nothing moves any more (the spy engine has taken every command
    // and plays nothing): the window waits for input.
    app_test::set_playing(*app.engine, 0, false);
    app.settle_until -= std::chrono::milliseconds(500);
    frames.frame(app);
    EXPECT_FALSE(frames.context.take_repaint());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepaintAfterGesture,
    testing::Values(GestureCase{"play_key", true, std::nullopt, std::nullopt, false},
                    GestureCase{"midi_play", false, Action(Action::Play, 0), std::nullopt, true},
                    GestureCase{"midi_hot_cue", false, Action(Action::HotCue, 0, 1), std::nullopt, true},
                    GestureCase{"midi_cue", false, Action(Action::Cue, 0), std::nullopt, true},
                    GestureCase{"midi_loop", false, Action(Action::Loop, 0, 2), std::nullopt, true},
                    GestureCase{"midi_learned", false, std::nullopt, Action(Action::Play, 1), true},
                    GestureCase{"midi_unbound", false, std::nullopt, std::nullopt, true}),
    [](const testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

}  // namespace
