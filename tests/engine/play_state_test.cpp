// What the main thread reads of a deck's play state: what the commands sent so far ask for, until
// the render has applied them, and from then on the render's own state, which also stops a deck at
// the end of its track. The render runs here only when the test renders a block.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace {

using engine::Cmd;
using engine::Engine;
using engine_test::dc_track;
using engine_test::render;

bool rendered(const Engine& engine, std::size_t deck) { return (*engine.decks)[deck].is_playing(); }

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

}  // namespace
