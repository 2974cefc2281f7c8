// Simple playback on an engine whose commands the test reads and whose published deck state the
// test sets: the list's actions and the tick, with tracks landed on the decks by the test (the
// loads themselves are the loading tests' business).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_steps.h"
#include "app_fixture.h"

namespace {

using app_test::drain;
using app_test::only;
using app_test::set_playing;
using app_test::set_position;
using engine::Cmd;
using namespace std::chrono_literals;

// Deck positions handed to the spy engine are in frames: `at` multiplies seconds by this rate, so
// 2.5 s becomes 110250 frames and a 12 s track ends near frame 529200.
constexpr double RATE = 44100;
// Length of the tracks landed on the decks, seconds.
constexpr double TRACK_SECS = 12;

// Each test builds the app's state by hand (list, decks, the engine's published position and play
// state), calls one list action or the tick, and then checks the app's fields and the commands the
// spy recorded.
class SimplePlayback : public testing::Test {
protected:
    void SetUp() override {
        // The spy keeps its `sent` record after its engine moves into the app, so `sent()` still
        // reads every command the app sends.
        app.engine = std::move(spy.engine);
        app.library.emplace();
        // Six local tracks, indices 0 to 5, so tests can name list items directly; tests that need
        // other tracks clear the library first.
        for (int i = 0; i < 6; ++i) add_track(true);
    }

    // A library track; without `local`, it has no file. The files do not exist: a load started
    // here fails on its thread, and no result is ever taken in.
    std::size_t add_track(bool local) {
        library::Track track;
        // The title is numbered by the index the track is about to take, so it matches the value
        // returned below.
        track.title = "Titre " + std::to_string(app.library->tracks.size());
        if (local) track.path = "/nulle-part/" + std::to_string(app.library->tracks.size()) + ".wav";
        app.library->tracks.push_back(std::move(track));
        // The new track's index in the library, which tests put into lists.
        return app.library->tracks.size() - 1;
    }

    // Track `track` has landed on `deck` as a load result leaves it: `seconds` long, stopped at 0.
    void land(std::size_t deck, std::size_t track, double seconds = TRACK_SECS) {
        app.decks[deck].track = track;
        app.decks[deck].loaded = app_test::track(120, 0, seconds);
        app.decks[deck].loading = false;
        app.decks[deck].autoplay = false;
        // The generation moves on as a load's landing would, so QueuePreload can read a later
        // change of it as a new load started by the tick.
        ++app.load_generation[deck];
        set_position(*app.engine, deck, 0);
        // The engine publishes the deck stopped at frame 0 until a test calls `at` or
        // `set_playing`.
        set_playing(*app.engine, deck, false);
    }

    // A list of `items` running with item `pos` playing on `deck`, and nothing sent yet.
    void running(std::vector<std::size_t> items, std::size_t pos, std::size_t deck) {
        app.queue = app::Queue{"Liste", std::move(items), std::nullopt, pos, deck, false, std::nullopt};
        // The current item lands on its deck and is then set playing, as if the list had reached
        // it and started it.
        land(deck, app.queue->items[pos]);
        set_playing(*app.engine, deck, true);
    }

    // The tick runs at a time the test chooses, not the real clock, so fades and waits are timed
    // exactly.
    void tick(std::chrono::steady_clock::time_point at) { app::queue_tick(app, context, at); }
    void tick() { tick(now); }

    // The deck `deck` at `seconds` into its track; it plays unless `playing` says otherwise.
    void at(std::size_t deck, double seconds, bool playing = true) {
        // Seconds are turned into frames with RATE, so `at(0, 1)` publishes frame 44100.
        set_position(*app.engine, deck, seconds * RATE);
        set_playing(*app.engine, deck, playing);
    }

    // Deck `deck` plays for a moment, then the engine stops it at the end of its track.
    void plays_to_end(std::size_t deck) {
        at(deck, 1);
        // A first tick sees the deck playing at 1 s, so the tick has seen the track sound before
        // it sees it stop.
        tick();
        now += 20ms;
        const double frames = static_cast<double>(app.decks[deck].loaded->audio->frames);
        // The last frame of the landed audio, then stopped: what the engine publishes once a track
        // has played out.
        set_position(*app.engine, deck, frames - 1);
        set_playing(*app.engine, deck, false);
    }

    // Draining empties the record, so each call returns only the commands sent since the previous
    // call; tests also call it just to discard earlier commands.
    std::vector<Cmd> sent() { return drain(spy.sent); }

    app_test::SpyEngine spy = app_test::spy_engine();
    // Textures live in memory, so the actions that take a context need no window.
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    app::App app;
    // Set once when the fixture is built; tests move it forward by hand between ticks.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

// --- starting a list ---

struct StartCase {
    const char* name;
    std::vector<bool> local;           // per given item: has a local file
    // E.g. StartNotInTheList gives 99, which picks the extra local track added after the given
    // ones.
    std::optional<std::size_t> start;  // position in the given items of the start track; 99: a track not given
    std::vector<std::size_t> kept;     // positions of the given items kept
    // Expected position of the start track among the kept items, not among the given ones.
    std::size_t pos;
};

class QueueStart : public SimplePlayback, public testing::WithParamInterface<StartCase> {};

TEST_P(QueueStart, KeepsLocalFilesAndStartsAtTheChosenTrack) {
    const auto& c = GetParam();
    app.library->tracks.clear();
    std::vector<std::size_t> given;
    for (const bool local : c.local) given.push_back(add_track(local));
    // Added after the given items, so it is local but never part of the list.
    const std::size_t outside = add_track(true);
    std::optional<std::size_t> start;
    if (c.start) start = *c.start == 99 ? outside : given[*c.start];
    // Loop state on both decks, so the test can check that starting a list clears all of it.
    app.decks[1].loop_range = std::pair{1.0, 2.0};
    app.decks[1].loop_beats = 4.0;
    app.decks[0].loop_in = 3.0;

    app.queue_start("Ma liste", given, start, context);

    ASSERT_TRUE(app.queue);
    std::vector<std::size_t> kept;
    for (const std::size_t k : c.kept) kept.push_back(given[k]);
    EXPECT_EQ(app.queue->items, kept);
    EXPECT_EQ(app.queue->pos, c.pos);
    EXPECT_EQ(app.queue->name, "Ma liste");
    EXPECT_EQ(app.queue->deck, 0u);
    EXPECT_FALSE(app.queue->paused);
    EXPECT_FALSE(app.queue->fade);
    // Deck A takes the start track and plays it when it lands.
    EXPECT_EQ(app.decks[0].track, kept[c.pos]);
    EXPECT_TRUE(app.decks[0].loading);
    EXPECT_TRUE(app.decks[0].autoplay);
    for (const auto& deck : app.decks) {
        EXPECT_FALSE(deck.loop_range);
        EXPECT_FALSE(deck.loop_beats);
        EXPECT_FALSE(deck.loop_in);
    }
    const auto cmds = sent();
    const auto plays = only<Cmd::Play>(cmds);
    // Deck 0 is stopped, then deck 1, then deck 0 again when its forced load begins.
    ASSERT_EQ(plays.size(), 3u) << "both decks stop, then the forced load stops deck A";
    EXPECT_EQ(plays[0].deck, 0u);
    EXPECT_EQ(plays[1].deck, 1u);
    for (const auto& play : plays) EXPECT_FALSE(play.playing);
    const auto loops = only<Cmd::Loop>(cmds);
    // One Loop command per deck, each with no range, to match the cleared loop state.
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_FALSE(loops[0].range);
    EXPECT_FALSE(loops[1].range);
}

// ItemsWithoutFileLeftOut traces as follows: items 0 and 2 have no file, so items 1 and 3 are
// kept, and start 3 becomes position 1. In StartWithoutFileStartsAtTheFirst the start track is
// dropped, so the list begins at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueStart,
    testing::Values(StartCase{"NoStart", {true, true, true}, std::nullopt, {0, 1, 2}, 0},
                    StartCase{"StartInTheList", {true, true, true}, 2, {0, 1, 2}, 2},
                    StartCase{"StartNotInTheList", {true, true, true}, 99, {0, 1, 2}, 0},
                    StartCase{"ItemsWithoutFileLeftOut", {false, true, false, true}, 3, {1, 3}, 1},
                    StartCase{"StartWithoutFileStartsAtTheFirst", {true, false, true}, 1, {0, 2}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimplePlayback, StartWithoutAnyLocalFileSaysSoAndPlaysNothing) {
    app.library->tracks.clear();
    const std::vector<std::size_t> given{add_track(false), add_track(false)};
    // Both items lack a file, so the start gives up before it stops any deck: no command goes out.
    app.queue_start("Nuage", given, std::nullopt, context);
    EXPECT_FALSE(app.queue);
    EXPECT_EQ(app.status, "Rien à lire : aucun fichier local dans cette liste.");
    EXPECT_TRUE(sent().empty());
}

TEST_F(SimplePlayback, StartWithoutLibraryDoesNothing) {
    app.library.reset();
    // With no library the start returns before anything else, so no status is set either.
    app.queue_start("Liste", {0, 1}, std::nullopt, context);
    EXPECT_FALSE(app.queue);
    EXPECT_TRUE(app.status.empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(SimplePlayback, StartReplacesARunningList) {
    running({0, 1, 2}, 1, 1);
    // The new start track 5 is position 1 of {4, 5}, and the new list takes deck 0 whatever deck
    // the old one used.
    app.queue_start("Nouvelle", {4, 5}, 5, context);
    ASSERT_TRUE(app.queue);
    EXPECT_EQ(app.queue->items, (std::vector<std::size_t>{4, 5}));
    EXPECT_EQ(app.queue->pos, 1u);
    EXPECT_EQ(app.queue->deck, 0u);
}

// --- play / pause ---

struct PauseCase {
    const char* name;
    bool fading;    // a crossfade is under way
    bool playing;   // the current deck plays
    bool outgoing;  // the deck the fade leaves plays
};

class QueuePlayPause : public SimplePlayback, public testing::WithParamInterface<PauseCase> {};

// The list plays while one of its decks is heard: its button pauses them, or resumes them both.
TEST_P(QueuePlayPause, TogglesTheCurrentDeckAndDuringAFadeBoth) {
    const auto& c = GetParam();
    running({0, 1, 2}, 1, 1);
    // Deck 0 holds the track the fade leaves, so during a fade it is the outgoing deck.
    land(0, 0);
    set_playing(*app.engine, 1, c.playing);
    set_playing(*app.engine, 0, c.outgoing);
    // A fade from 0 to 1 that starts now; whether a fade exists decides whether the outgoing deck
    // counts.
    if (c.fading) app.queue->fade = app::QueueFade{now, 0.0f, 1.0f};
    // What the list's button reports: the current deck plays, or the outgoing deck plays during a
    // fade.
    const bool heard = c.playing || (c.fading && c.outgoing);
    EXPECT_EQ(app.queue_playing(), heard);

    app.queue_play_pause(context);

    EXPECT_EQ(app.queue->paused, heard);
    const auto plays = only<Cmd::Play>(sent());
    // The current deck is always toggled first; during a fade the outgoing deck follows with the
    // same command.
    ASSERT_EQ(plays.size(), c.fading ? 2u : 1u);
    EXPECT_EQ(plays[0].deck, 1u);
    EXPECT_EQ(plays[0].playing, !heard);
    if (c.fading) {
        EXPECT_EQ(plays[1].deck, 0u);
        EXPECT_EQ(plays[1].playing, !heard);
    }
    EXPECT_EQ(app.queue_playing(), !heard) << "the list's button shows what plays";
}

// In the last case only the outgoing deck is heard, so the list counts as playing and both decks
// get a pause.
INSTANTIATE_TEST_SUITE_P(Cases, QueuePlayPause,
                         testing::Values(PauseCase{"Pause", false, true, false},
                                         PauseCase{"Resume", false, false, false},
                                         PauseCase{"PauseDuringFade", true, true, true},
                                         PauseCase{"ResumeDuringFade", true, false, false},
                                         // The incoming track has ended early, the outgoing one plays on.
                                         PauseCase{"PauseDuringFadeWithOnlyTheOutgoingDeckHeard", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The list's track failed to load: the engine still holds the track before it, which play / pause
// must not start under the failed one's title.
TEST_F(SimplePlayback, PlayPauseOverATrackThatFailedToLoadPlaysNothing) {
    running({0, 1, 2}, 1, 1);
    set_playing(*app.engine, 1, false);
    // No loaded track and an error, while the engine still publishes the previous track under this
    // deck.
    app.decks[1].loaded.reset();
    app.decks[1].error = "fichier illisible";
    app.queue->paused = true;
    app.queue_play_pause(context);
    EXPECT_TRUE(only<Cmd::Play>(sent()).empty());
    EXPECT_FALSE(app.queue_playing());
}

TEST_F(SimplePlayback, APausedFadeKeepsItsClock) {
    app.fade_secs = 6;
    running({0, 1, 2}, 1, 1);
    app.queue->fade = app::QueueFade{now, 0.0f, 1.0f};
    app.queue_play_pause(context);  // paused
    set_playing(*app.engine, 1, false);
    now += 3s;
    tick();
    // The fade is timed from its start on the tick's clock, not by play time: 3 s of a 6 s fade
    // from 0 to 1 gives 0 + 3/6 × 1 = 0.5, even though the list was paused.
    EXPECT_FLOAT_EQ(app.crossfader, 0.5f) << "the fade went on while paused";
    EXPECT_TRUE(app.queue->paused);
}

TEST_F(SimplePlayback, APausedListDoesNotAdvanceAtTheEnd) {
    running({0, 1}, 0, 0);
    land(1, 1);
    // Deck 0 is stopped at its last frame and deck 1 holds the next item, so only the pause holds
    // the list.
    plays_to_end(0);
    app.queue->paused = true;
    tick();
    EXPECT_EQ(app.queue->pos, 0u);
}

struct ShownListCase {
    const char* name;
    std::string search;
    std::string name_shown;
};

class PlayTheShownList : public SimplePlayback, public testing::WithParamInterface<ShownListCase> {};

TEST_P(PlayTheShownList, NamesItAfterTheSearchOrThePlaylist) {
    const auto& c = GetParam();
    app.library->playlists = {library::Playlist{"Toute la musique", {0, 1, 2, 3, 4, 5}},
                              library::Playlist{"Soirée", {3, 4, 5}}};
    // Only two playlists exist, so the name must come from the last one, "Soirée".
    app.selected_playlist = 7;  // beyond the list: the last playlist
    app.search = c.search;
    app.filtered = {3, 4, 5};
    // Track 4 is at position 1 of the filtered {3, 4, 5}, which the list must start from.
    app.selected_track = 4;

    // With no list running, play / pause starts one from the shown tracks.
    app.queue_play_pause(context);

    ASSERT_TRUE(app.queue);
    EXPECT_EQ(app.queue->name, c.name_shown);
    EXPECT_EQ(app.queue->items, app.filtered);
    EXPECT_EQ(app.queue->pos, 1u) << "from the selected track";
}

// The search is trimmed of spaces, tabs and no-break spaces before it is quoted; a search left
// empty falls back to the playlist's name.
INSTANTIATE_TEST_SUITE_P(Cases, PlayTheShownList,
                         testing::Values(ShownListCase{"Search", " \t rock  ", "Recherche « rock »"},
                                         ShownListCase{"SearchWithNoBreakSpace", "\u00a0jazz\u00a0", "Recherche « jazz »"},
                                         ShownListCase{"BlankSearch", "   ", "Soirée"},
                                         ShownListCase{"NoSearch", "", "Soirée"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- previous, next, stop ---

struct PrevCase {
    const char* name;
    std::size_t pos;
    double played;     // seconds into the current track
    std::size_t target;
};

class QueuePrev : public SimplePlayback, public testing::WithParamInterface<PrevCase> {};

TEST_P(QueuePrev, GoesBackOrRestartsTheCurrentTrack) {
    const auto& c = GetParam();
    running({0, 1, 2}, c.pos, 1);
    // A running fade and a pause, both of which previous must clear.
    app.queue->fade = app::QueueFade{now, 0.0f, 1.0f};
    app.queue->paused = true;
    // The cases place the line between going back and restarting somewhere between 2.5 s and 3.5 s
    // of play.
    at(1, c.played);

    app.queue_prev(context);

    EXPECT_EQ(app.queue->pos, c.target);
    EXPECT_EQ(app.queue->deck, 1u) << "the current deck takes the track";
    EXPECT_FALSE(app.queue->fade);
    EXPECT_FALSE(app.queue->paused);
    EXPECT_EQ(app.decks[1].track, app.queue->items[c.target]);
    EXPECT_TRUE(app.decks[1].loading);
    EXPECT_TRUE(app.decks[1].autoplay);
    const auto cmds = sent();
    const auto plays = only<Cmd::Play>(cmds);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].deck, 0u) << "the other deck stops";
    EXPECT_FALSE(plays[0].playing);
    EXPECT_EQ(plays[1].deck, 1u) << "the forced load stops the current deck";
    // No Crossfader command here: the comment on the assertion leaves the switch to the load
    // result.
    EXPECT_TRUE(only<Cmd::Crossfader>(cmds).empty()) << "the load result cuts the crossfader over";
}

INSTANTIATE_TEST_SUITE_P(Cases, QueuePrev,
                         testing::Values(PrevCase{"EarlyGoesToThePrevious", 2, 2.5, 1},
                                         PrevCase{"LaterRestartsTheCurrent", 2, 3.5, 2},
                                         PrevCase{"FirstItemRestarts", 0, 1.0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Next pressed by mistake 30 s into a track, then previous while the next track loads: the engine
// still holds the track that was left, 30 s in, but the coming one has not played yet, and previous
// goes back to the track that was left instead of restarting the coming one.
TEST_F(SimplePlayback, PreviousDuringALoadGoesBackToTheTrackLeft) {
    running({0, 1, 2}, 1, 1);
    at(1, 30.0);
    app.queue_next(context);
    ASSERT_EQ(app.queue->pos, 2u);
    ASSERT_TRUE(app.decks[1].loading);
    // The engine still publishes the left track 30 s in, now stopped; the coming track has not
    // played.
    at(1, 30.0, false);
    app.queue_prev(context);
    EXPECT_EQ(app.queue->pos, 1u);
    EXPECT_EQ(app.decks[1].track, app.queue->items[1]);
    EXPECT_TRUE(app.decks[1].autoplay);
}

TEST_F(SimplePlayback, NextPlaysTheFollowingItemOnTheCurrentDeck) {
    running({0, 1, 2}, 0, 0);
    // The fade must be dropped when next is pressed.
    app.queue->fade = app::QueueFade{now, 0.0f, 1.0f};
    app.queue_next(context);
    EXPECT_EQ(app.queue->pos, 1u);
    EXPECT_EQ(app.queue->deck, 0u);
    EXPECT_FALSE(app.queue->fade);
    EXPECT_EQ(app.decks[0].track, 1u);
    EXPECT_TRUE(app.decks[0].autoplay);
    const auto plays = only<Cmd::Play>(sent());
    ASSERT_EQ(plays.size(), 2u);
    // The other deck is stopped first, then the forced load on deck 0 sends the second Play.
    EXPECT_EQ(plays[0].deck, 1u);
}

TEST_F(SimplePlayback, NextOnTheLastItemAndActionsWithoutAListDoNothing) {
    running({0, 1, 2}, 2, 0);
    app.queue_next(context);
    EXPECT_EQ(app.queue->pos, 2u);
    EXPECT_FALSE(app.decks[0].loading);
    // On the last item, next neither moves the position nor loads anything.
    EXPECT_TRUE(sent().empty());

    app.queue.reset();
    app.queue_next(context);
    app.queue_prev(context);
    app.queue_stop();
    tick();
    EXPECT_FALSE(app.queue);
    // Each action and the tick do nothing without a list, stop included.
    EXPECT_TRUE(sent().empty()) << "stop without a list does not pause the decks";
}

TEST_F(SimplePlayback, StopEndsTheListAndStopsBothDecks) {
    running({0, 1, 2}, 1, 1);
    app.queue_stop();
    EXPECT_FALSE(app.queue);
    const auto plays = only<Cmd::Play>(sent());
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].deck, 0u);
    EXPECT_EQ(plays[1].deck, 1u);
    // Stop pauses both decks, deck 0 first, and drops the list.
    EXPECT_FALSE(plays[0].playing);
    EXPECT_FALSE(plays[1].playing);
}

// --- the tick ---

struct PreloadCase {
    const char* name;
    bool other_plays;
    bool other_loading;
    bool other_holds_next;
    bool fading;
    bool last_item;
    bool loads;
};

class QueuePreload : public SimplePlayback, public testing::WithParamInterface<PreloadCase> {};

TEST_P(QueuePreload, LoadsTheNextItemOnTheFreeDeck) {
    const auto& c = GetParam();
    app.fade_secs = 6;
    // The current item is 4 at position 1, or 5 at position 2 when `last_item` leaves no next
    // item; in both cases it plays on deck 0.
    running({3, 4, 5}, c.last_item ? 2 : 1, 0);
    // Deck 1 holds either the next item 5 or an unrelated track 0.
    land(1, c.other_holds_next ? 5 : 0);
    set_playing(*app.engine, 1, c.other_plays);
    app.decks[1].loading = c.other_loading;
    if (c.fading) app.queue->fade = app::QueueFade{now, 0.0f, 1.0f};
    // The generation before the tick: only a load the tick starts moves it on.
    const auto generation = app.load_generation[1];

    tick();

    EXPECT_EQ(app.load_generation[1] != generation, c.loads);
    if (c.loads) {
        EXPECT_EQ(app.decks[1].track, 5u);
        EXPECT_TRUE(app.decks[1].loading);
        // A preloaded item is loaded without autoplay, so it stays silent until the list reaches
        // it.
        EXPECT_FALSE(app.decks[1].autoplay) << "the next item waits";
    }
}

// Only FreeDeck loads; each other case sets just one of the flags that must keep the tick from
// loading.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueuePreload,
    testing::Values(PreloadCase{"FreeDeck", false, false, false, false, false, true},
                    PreloadCase{"OtherPlays", true, false, false, false, false, false},
                    PreloadCase{"OtherLoading", false, true, false, false, false, false},
                    PreloadCase{"AlreadyThere", false, false, true, false, false, false},
                    PreloadCase{"FadeRunning", false, false, false, true, false, false},
                    PreloadCase{"NoNextItem", false, false, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimplePlayback, CutStartsTheOtherDeckOnlyOnceTheTrackHasEnded) {
    app.fade_secs = 0;
    running({0, 1, 2}, 0, 0);
    land(1, 1);
    // 0.1 s before the end: with no fade time, the tick must not advance yet.
    at(0, TRACK_SECS - 0.1);
    tick();
    EXPECT_EQ(app.queue->pos, 0u) << "no fade: the track plays to its end";
    sent();

    plays_to_end(0);
    tick();

    EXPECT_EQ(app.queue->pos, 1u);
    EXPECT_EQ(app.queue->deck, 1u);
    EXPECT_FALSE(app.queue->fade);
    // The cut puts the crossfader fully on deck 1, the side of the new current deck.
    EXPECT_EQ(app.crossfader, 1.0f);
    const auto cmds = sent();
    const auto plays = only<Cmd::Play>(cmds);
    ASSERT_EQ(plays.size(), 1u);
    // One Play only: the finished deck is already stopped, so only deck 1 is started.
    EXPECT_EQ(plays[0].deck, 1u);
    EXPECT_TRUE(plays[0].playing);
    const auto fader = only<Cmd::Crossfader>(cmds);
    ASSERT_EQ(fader.size(), 1u);
    EXPECT_EQ(fader[0].position, 1.0f);
}

TEST_F(SimplePlayback, AdvanceWaitsForTheNextTrackToBeLoaded) {
    running({0, 1, 2}, 0, 0);
    land(1, 1);
    // Deck 1 holds the next item but is still loading, which keeps the list on the finished track.
    app.decks[1].loading = true;
    plays_to_end(0);
    tick();
    EXPECT_EQ(app.queue->pos, 0u);
    app.decks[1].loading = false;
    tick();
    EXPECT_EQ(app.queue->pos, 1u);
}

TEST_F(SimplePlayback, AFailedNextTrackHoldsTheListAtTheFinishedTrack) {
    running({0, 1, 2}, 0, 0);
    land(1, 1);
    // The next track failed: no audio and an error on deck 1.
    app.decks[1].loaded.reset();
    app.decks[1].error = "lecture : fichier illisible";
    plays_to_end(0);
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_TRUE(app.queue);
    EXPECT_EQ(app.queue->pos, 0u);
    // After three ticks the list still waits and has not loaded the failed track again.
    EXPECT_FALSE(app.decks[1].loading) << "the failed track is not loaded again";
}

struct FadeCase {
    const char* name;
    float fade_secs;
    double pitch;
    double remaining;  // seconds of track left
    bool starts;
};

class QueueFadeStart : public SimplePlayback, public testing::WithParamInterface<FadeCase> {};

TEST_P(QueueFadeStart, StartsWhenTheFadeTimeRemainsAtTheCurrentSpeed) {
    const auto& c = GetParam();
    app.fade_secs = c.fade_secs;
    running({0, 1, 2}, 0, 0);
    land(1, 1);
    app.decks[0].pitch = c.pitch;
    at(0, TRACK_SECS - c.remaining);
    // The fade must start from wherever the crossfader stands, not from 0.
    app.crossfader = 0.2f;

    tick();

    // The position moves on when the fade starts, not when the outgoing track ends.
    EXPECT_EQ(app.queue->pos, c.starts ? 1u : 0u);
    if (!c.starts) return;
    ASSERT_TRUE(app.queue->fade);
    EXPECT_EQ(app.queue->fade->from, 0.2f);
    EXPECT_EQ(app.queue->fade->to, 1.0f);
    const auto plays = only<Cmd::Play>(sent());
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].deck, 1u);
    // The single Play starts the incoming deck 1; the outgoing deck 0 plays on through the fade.
    EXPECT_TRUE(plays[0].playing) << "the outgoing deck is not stopped";
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueFadeStart,
                         testing::Values(FadeCase{"SixSecondsLeft", 6, 0, 5.99, true},
                                         FadeCase{"MoreThanSixLeft", 6, 0, 6.1, false},
                                         FadeCase{"FasterDeckStartsEarlier", 6, 0.2, 7.19, true},
                                         FadeCase{"FasterDeckNotYet", 6, 0.2, 7.3, false},
                                         FadeCase{"SlowerDeckStartsLater", 6, -0.2, 4.9, false},
                                         FadeCase{"SlowerDeckStarts", 6, -0.2, 4.79, true},
                                         FadeCase{"NoFadeWaitsForTheEnd", 0, 0, 0.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimplePlayback, TheCrossfaderGlidesLinearlyOverTheFade) {
    app.fade_secs = 6;
    running({0, 1, 2}, 0, 0);
    land(1, 1);
    app.crossfader = 0.2f;
    // 5 s left is under the 6 s fade time, so this tick starts the fade from 0.2.
    at(0, TRACK_SECS - 5);
    tick();
    ASSERT_TRUE(app.queue->fade);
    sent();
    // The incoming deck plays, 1 s into its track, while the fade runs.
    at(1, 1);

    struct Step {
        std::chrono::milliseconds after;
        float crossfader;
        bool fading;
    };
    const auto start = now;
    // A straight line from 0.2 to 1 over 6 s: at 3 s, 0.2 + 0.5 × 0.8 = 0.6; at 4.5 s, 0.2 + 0.75
    // × 0.8 = 0.8; at 6 s it reaches 1 and the fade is dropped.
    for (const Step& step : {Step{0ms, 0.2f, true}, Step{3000ms, 0.6f, true}, Step{4500ms, 0.8f, true},
                             Step{6000ms, 1.0f, false}}) {
        tick(start + step.after);
        EXPECT_NEAR(app.crossfader, step.crossfader, 1e-6) << step.after.count() << " ms";
        EXPECT_EQ(static_cast<bool>(app.queue->fade), step.fading) << step.after.count() << " ms";
        const auto fader = only<Cmd::Crossfader>(sent());
        ASSERT_EQ(fader.size(), 1u);
        // Each tick during the fade sends exactly one Crossfader command, carrying the value the
        // app now holds.
        EXPECT_EQ(fader[0].position, app.crossfader);
    }
    // Once the fade is gone, ticks send nothing more for the crossfader.
    tick(start + 6100ms);
    EXPECT_TRUE(only<Cmd::Crossfader>(sent()).empty()) << "the fade is over";
}

TEST_F(SimplePlayback, TheLastTrackEndsTheList) {
    running({2}, 0, 0);
    plays_to_end(0);
    tick();
    EXPECT_FALSE(app.queue);
    EXPECT_EQ(app.status, "Lecture simple terminée.");
    EXPECT_EQ(app.decks[0].track, 2u) << "the deck keeps its track";
    // Ending the list sends no Play: the deck is already stopped.
    EXPECT_TRUE(only<Cmd::Play>(sent()).empty());
}

TEST_F(SimplePlayback, AStoppedDeckBeforeItsEndIsNotTheEnd) {
    running({0, 1}, 0, 0);
    land(1, 1);
    // Stopped halfway through, which the tick must not take for the track's end.
    at(0, TRACK_SECS / 2, false);
    tick();
    EXPECT_EQ(app.queue->pos, 0u);
}

// A track landing on the current deck is shown by the render only from its next block on; until
// then the deck still publishes where the previous track stood.
TEST_F(SimplePlayback, APreviousTracksEndPositionDoesNotEndANewShorterTrack) {
    app.queue_start("Liste", {0}, std::nullopt, context);
    set_position(*app.engine, 0, 300 * RATE);  // the previous track stood at 5 min
    land(0, 0, 20);
    // `land` reset the position to 0; this puts back the old track's 300 s, which lies past the
    // end of the new 20 s track.
    set_position(*app.engine, 0, 300 * RATE);
    tick();
    ASSERT_TRUE(app.queue) << "the new track has not played yet";
    now += 20ms;
    // The new track now shows as playing, so from here its own end may count.
    at(0, 0.1);
    tick();
    plays_to_end(0);
    tick();
    EXPECT_FALSE(app.queue) << "its own end counts";
}

TEST_F(SimplePlayback, AnEndTheRenderNeverShowsCountsAfterAMoment) {
    // A track shorter than one audio block starts and ends between two frames.
    running({0}, 0, 0);
    // About 0.001 × 44100 ≈ 44 frames: well under one audio block.
    land(0, 0, 0.001);
    // The deck is stopped (the second `land` cleared the play flag set by `running`), so the tick
    // never sees it play.
    set_position(*app.engine, 0, 43);
    tick();
    ASSERT_TRUE(app.queue);
    // At the same moment the first tick did not end the list; 600 ms later the same published
    // state ends it.
    tick(now + 600ms);
    EXPECT_FALSE(app.queue);
}

TEST_F(SimplePlayback, AKeyLockedDeckEndsThoughItIsHeardBehindItsPosition) {
    running({0, 1}, 0, 0);
    land(1, 1);
    app.decks[0].keylock = true;
    plays_to_end(0);
    // 4096 frames (about 0.09 s at 44100) short of the last frame, yet with key lock on the tick
    // still takes it as the end.
    set_position(*app.engine, 0, TRACK_SECS * RATE - 1 - 4096);
    tick();
    EXPECT_EQ(app.queue->pos, 1u);
}

TEST_F(SimplePlayback, WithoutEngineTheTickPreloadsAndOnlyTinyTracksEnd) {
    app.engine.reset();
    app.queue = app::Queue{"Liste", {0, 1}, std::nullopt, 0, 0, false, std::nullopt};
    app.decks[0].track = 0;
    app.decks[0].loaded = app_test::track(120, 0, TRACK_SECS);
    // With no engine the tick still preloads the next item on deck 1, while a 12 s track does not
    // end.
    tick();
    EXPECT_EQ(app.decks[1].track, 1u) << "preloaded";
    EXPECT_EQ(app.queue->pos, 0u);

    app.queue = app::Queue{"Liste", {0}, std::nullopt, 0, 0, false, std::nullopt};
    // A default-built TrackAudio on the only item is enough for the tick to end the list with no
    // engine.
    app.decks[0].loaded->audio = std::make_shared<analysis::TrackAudio>();
    tick();
    EXPECT_FALSE(app.queue);
    EXPECT_EQ(app.status, "Lecture simple terminée.");
}

}  // namespace
