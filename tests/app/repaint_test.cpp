#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/temp_home.h"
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
