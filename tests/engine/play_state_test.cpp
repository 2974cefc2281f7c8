// What the main thread reads of a deck's play state and position: what the commands sent so far ask
// for, until the render has applied them, and from then on the render's own state, which also stops
// a deck at the end of its track. The render runs here only when the test renders a block.
#include <gtest/gtest.h>

#include <thread>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace {

using engine::Cmd;
using engine::Engine;
using engine_test::dc_track;
using engine_test::render;

bool rendered(const Engine& engine, std::size_t deck) { return (*engine.decks)[deck].is_playing(); }
double rendered_position(const Engine& engine, std::size_t deck) { return (*engine.decks)[deck].position(); }

TEST(PlayState, FollowsTheCommandsSentUntilTheRenderHasAppliedThem) {
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, dc_track(1000, 0.5f, 0.5f)});
    EXPECT_FALSE(engine.playing(0));

    engine.send(Cmd::Play{0, true});
    EXPECT_TRUE(engine.playing(0)) << "a play counts from the moment it is sent";
    EXPECT_FALSE(rendered(engine, 0)) << "though no block has played it yet";
    render(engine, 16);
    EXPECT_TRUE(engine.playing(0));
    EXPECT_TRUE(rendered(engine, 0));
    EXPECT_FALSE(engine.playing(1)) << "each deck is its own";

    engine.send(Cmd::Play{0, false});
    EXPECT_FALSE(engine.playing(0)) << "so does a stop";
    EXPECT_TRUE(rendered(engine, 0));
    render(engine, 16);
    EXPECT_FALSE(engine.playing(0));

    // A load stops the deck as soon as it is sent.
    engine.send(Cmd::Play{0, true});
    render(engine, 16);
    engine.send(Cmd::Load{0, dc_track(1000, 0.5f, 0.5f)});
    EXPECT_FALSE(engine.playing(0));
    EXPECT_TRUE(rendered(engine, 0));
    render(engine, 16);
    EXPECT_FALSE(engine.playing(0));
}

TEST(PlayState, TheRenderHasTheLastWordOnceItHasTakenEveryCommand) {
    Engine engine = Engine::create();
    // A play on an empty deck plays nothing once the render has seen it.
    engine.send(Cmd::Play{1, true});
    EXPECT_TRUE(engine.playing(1));
    render(engine, 16);
    EXPECT_FALSE(engine.playing(1));

    // The end of the track stops the deck without any command.
    engine.send(Cmd::Load{0, dc_track(100, 0.5f, 0.5f)});
    engine.send(Cmd::Play{0, true});
    render(engine, 16);
    EXPECT_TRUE(engine.playing(0));
    render(engine, 200);
    EXPECT_FALSE(engine.playing(0));

    // Other commands do not count.
    engine.send(Cmd::Seek{0, 0});
    engine.send(Cmd::Volume{0, 0.5f});
    EXPECT_FALSE(engine.playing(0));
}

TEST(PlayState, ACommandNoRenderWillTakeDoesNotCount) {
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, dc_track(1000, 0.5f, 0.5f)});
    render(engine, 16);
    engine.mixer.reset();  // the render's end goes with it
    engine.send(Cmd::Play{0, true});
    EXPECT_FALSE(engine.playing(0));
}

// The position read belongs to the track the play state is of: a load sent is the new track at
// its start, a seek sent is where it goes, before the render has played a block of either.
TEST(PlayState, ThePositionFollowsTheLoadsAndSeeksSentUntilTheRenderHasAppliedThem) {
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, dc_track(10000, 0.5f, 0.5f)});
    engine.send(Cmd::Seek{0, 9000});
    render(engine, 16);
    ASSERT_EQ(engine.position(0), 9000.0);

    // The next track lands and starts in one frame, the previous one near its end.
    engine.send(Cmd::Load{0, dc_track(20000, 0.5f, 0.5f)});
    engine.send(Cmd::Play{0, true});
    EXPECT_TRUE(engine.playing(0));
    EXPECT_EQ(engine.position(0), 0.0) << "the landing track's start, not the previous track's end";
    EXPECT_EQ(rendered_position(engine, 0), 9000.0) << "though no block has played it yet";
    render(engine, 16);
    EXPECT_EQ(engine.position(0), 16.0);

    engine.send(Cmd::Seek{0, 5000});
    EXPECT_EQ(engine.position(0), 5000.0);
    render(engine, 16);
    EXPECT_EQ(engine.position(0), 5016.0) << "the render's from then on";
    EXPECT_EQ(engine.position(1), 0.0) << "each deck is its own";

    // Other commands do not count.
    engine.send(Cmd::Play{0, false});
    engine.send(Cmd::Rate{0, 2.0});
    EXPECT_EQ(engine.position(0), 5016.0);
}

// A render that does not run (a device that stopped calling, a configuration that failed to apply)
// applies nothing: after a moment the deck is as it was last rendered, not as last asked.
TEST(PlayState, WithoutARenderTheDeckIsAsLastRendered) {
    for (const bool ever : {false, true}) {
        SCOPED_TRACE(ever ? "the render stopped" : "no render ever ran");
        Engine engine = Engine::create();
        engine.send(Cmd::Load{0, dc_track(10000, 0.5f, 0.5f)});
        if (ever) render(engine, 16);
        engine.send(Cmd::Seek{0, 3000});
        engine.send(Cmd::Play{0, true});
        std::this_thread::sleep_for(engine::RENDER_GRACE + std::chrono::milliseconds(50));
        EXPECT_FALSE(engine.playing(0)) << "nothing plays it";
        EXPECT_EQ(engine.position(0), 0.0);

        // A render that comes back takes the commands that waited, and plays.
        render(engine, 16);
        EXPECT_TRUE(engine.playing(0));
        EXPECT_EQ(engine.position(0), 3016.0);
    }
}

}  // namespace
