// What the DJ presses on a deck while a new track loads onto it, heard through a real render: the
// engine plays on a fake sound card whose output the test pulls block by block between frames, so
// that the engine is exactly as far behind the interface as the test makes it; the loader threads
// decode real WAV files and the test holds their results back until it lets the load land.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "analysis/signals.h"
#include "app/midi_steps.h"
#include "app_fixture.h"
#include "support/fake_audio_host.h"

namespace {

using namespace std::chrono_literals;
using midi::Action;
using midi::Button;

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BLOCK = 512;  // frames per callback of the card
constexpr double TRACK_SECS = 4.0;
// The track on the deck before the load, and the one that comes: one tone each.
constexpr double OLD_HZ = 440.0;
constexpr double NEW_HZ = 1000.0;
constexpr std::size_t OLD_TRACK = 0;
constexpr std::size_t NEW_TRACK = 1;
// Below this level nothing is heard.
constexpr double SILENT = 1e-4;

// Amplitude of the `hz` component of the left channel of `stereo` (interleaved).
double level_at(const std::vector<float>& stereo, double hz) {
    double s = 0;
    double c = 0;
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / RATE;
        s += stereo[2 * i] * std::sin(phase);
        c += stereo[2 * i] * std::cos(phase);
    }
    return frames == 0 ? 0.0 : 2 * std::hypot(s, c) / static_cast<double>(frames);
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float v : samples) sum += double(v) * v;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<float> tone(double hz) {
    const std::vector<float> mono = signals::chord({{hz, 0.5}}, TRACK_SECS, RATE);
    std::vector<float> out;
    out.reserve(2 * mono.size());
    for (const float v : mono) out.insert(out.end(), {v, v});
    return out;
}

class DeckDuringLoad : public fixtures::SuiteFiles<DeckDuringLoad> {
public:
    static bool make_files() {
        fixtures::write_wav16(*dir / "ancien.wav", RATE, 2, tone(OLD_HZ));
        fixtures::write_wav16(*dir / "nouveau.wav", RATE, 2, tone(NEW_HZ));
        return true;
    }

protected:
    void SetUp() override {
        SuiteFiles::SetUp();
        if (HasFatalFailure()) return;
        card = host.add(std::make_shared<fake::FakeDevice>("Carte", std::vector{fake::range(2, RATE, RATE)}));
        host.default_output_name = "Carte";
        engine::AudioConfig config;
        config.output = card->id().text();
        auto started = engine::Engine::start(host, config);
        ASSERT_TRUE(started) << started.error();
        app_test::take_engine(app, std::move(*started));
        auto [to_held, from_loaders] = platform::channel<app::AnalysisResult>();
        auto [to_frames, from_held] = platform::channel<app::AnalysisResult>();
        app.analysis_tx = std::move(to_held);
        app.analysis_rx = std::move(from_held);
        loaded_results = std::move(from_loaders);
        let_through_to = std::move(to_frames);
        // Both decks heard alike.
        app.crossfader = 0.5f;
        app.send(engine::Cmd::Crossfader{app.crossfader});

        app.library.emplace();
        for (const char* name : {"ancien", "nouveau"}) {
            library::Track track;
            track.title = name;
            track.path = *dir / (std::string(name) + ".wav");
            app.library->tracks.push_back(std::move(track));
        }
        ASSERT_NE(card->last_stream(), nullptr);
        render(8);  // past the stream's start fade
    }

    // Pulls `blocks` blocks from the card. Return: what it played, interleaved stereo.
    std::vector<float> render(std::size_t blocks) {
        std::vector<float> out;
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto block = card->last_stream()->output_as<float>(2 * BLOCK);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    // One frame then one block, `blocks` times. Return: what the card played meanwhile.
    std::vector<float> frames_and_blocks(std::size_t blocks) {
        std::vector<float> out;
        for (std::size_t b = 0; b < blocks; ++b) {
            frames.frame(app);
            const auto block = render(1);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    // Waits (20 s at most) until the loader of the last load has answered, and keeps its result
    // back. Return: whether it answered.
    bool load_done() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto result = loaded_results.try_recv()) {
                held.push_back(std::move(*result));
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Hands every result kept back to the frames, and runs the frame that installs them.
    void let_loads_land() {
        for (auto& result : held) (void)let_through_to.send(std::move(result));
        held.clear();
        frames.frame(app);
    }

    // Waits (20 s at most) until the loader of the last load onto `deck` has answered, and keeps its
    // result back with the others. Return: whether it answered.
    bool load_done_on(std::size_t deck) {
        const auto answered = [&] {
            return std::ranges::any_of(held, [&](const app::AnalysisResult& result) {
                return result.deck == deck && result.generation == app.load_generation[deck];
            });
        };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!answered() && std::chrono::steady_clock::now() < deadline) {
            if (auto result = loaded_results.try_recv()) {
                held.push_back(std::move(*result));
            } else {
                std::this_thread::sleep_for(2ms);
            }
        }
        return answered();
    }

    // Deck `deck` holds the old track, stopped `seconds` into it.
    void old_track_stands_on(std::size_t deck, double seconds = 1.0) {
        app.load_into(deck, OLD_TRACK, frames.context, false);
        ASSERT_TRUE(load_done());
        let_loads_land();
        ASSERT_TRUE(app.decks[deck].loaded && !app.decks[deck].loading);
        app.send(engine::Cmd::Seek{deck, seconds * RATE});
        render(2);
        ASSERT_FALSE(app.deck_playing(deck));
        ASSERT_NEAR(app.deck_position(deck), seconds * RATE, 1);
    }

    // The old track plays on deck `deck`, heard.
    void old_track_plays_on(std::size_t deck) {
        old_track_stands_on(deck);
        app.play(deck);
        const auto heard = render(8);
        ASSERT_TRUE(app.deck_playing(deck));
        ASSERT_GT(level_at(heard, OLD_HZ), 0.1);
    }

    // The new track loads onto `deck` as a drop or the browser asks for it (simple playback ends,
    // the load is not forced).
    void new_track_loads_onto(std::size_t deck) {
        app.queue_end();
        app.load_into(deck, NEW_TRACK, frames.context, false);
    }

    fake::FakeHost host;
    std::shared_ptr<fake::FakeDevice> card;
    app_test::Frames frames;
    app::App app;
    platform::Receiver<app::AnalysisResult> loaded_results;
    platform::Sender<app::AnalysisResult> let_through_to;
    std::vector<app::AnalysisResult> held;
};

// --- play and CUE while the deck loads ---

using Press = std::function<void(app::App&, app_test::Frames&, std::size_t deck)>;

// The Q or P key in a frame of its own.
void key(app::App& app, app_test::Frames& frames, std::size_t deck) { frames.frame(app, deck == 0, deck == 1); }

// A controller's button.
Press controller(Action::Kind kind) {
    return [kind](app::App& app, app_test::Frames& frames, std::size_t deck) {
        app::midi_dispatch(app, frames.context, Action{kind, deck}, Button{true});
    };
}

// The play button and the CUE button of the deck panel call these.
void play_button(app::App& app, app_test::Frames&, std::size_t deck) { app.play(deck); }
void cue_button(app::App& app, app_test::Frames&, std::size_t deck) { app.cue(deck); }

struct PressCase {
    const char* name;
    std::size_t deck;
    std::vector<Press> presses;  // while the deck loads, a few blocks apart
    bool plays;                  // the new track starts once it lands
};

class PressedWhileLoading : public DeckDuringLoad, public testing::WithParamInterface<PressCase> {};

TEST_P(PressedWhileLoading, NothingOfTheOldTrackIsHeardAndTheNewOneStartsOnlyWhenAsked) {
    const auto& c = GetParam();
    old_track_stands_on(c.deck);
    new_track_loads_onto(c.deck);
    ASSERT_TRUE(app.decks[c.deck].loading);

    // The presses and half a second of sound while the load is under way.
    std::vector<float> meanwhile;
    for (const Press& press : c.presses) {
        press(app, frames, c.deck);
        const auto heard = frames_and_blocks(4);
        meanwhile.insert(meanwhile.end(), heard.begin(), heard.end());
    }
    const auto heard = frames_and_blocks(40);
    meanwhile.insert(meanwhile.end(), heard.begin(), heard.end());
    EXPECT_LT(rms(meanwhile), SILENT) << "the old track is heard while the new one loads";
    EXPECT_FALSE(app.deck_playing(c.deck));
    EXPECT_NEAR(app.deck_position(c.deck), 1.0 * RATE, 1) << "the old track stands where it stood";

    ASSERT_TRUE(load_done());
    let_loads_land();
    ASSERT_FALSE(app.decks[c.deck].loading);
    const auto first = render(1);
    const double first_position = app.deck_position(c.deck);
    const auto after = render(30);
    EXPECT_EQ(app.deck_playing(c.deck), c.plays);
    if (!c.plays) {
        EXPECT_LT(rms(first) + rms(after), SILENT) << "the new track stands still";
        EXPECT_EQ(app.deck_position(c.deck), 0.0);
        return;
    }
    EXPECT_LE(first_position, 1.0 * BLOCK) << "the new track starts from its start";
    EXPECT_NEAR(app.deck_position(c.deck), first_position + 30.0 * BLOCK, 1);
    EXPECT_GT(level_at(after, NEW_HZ), 0.1) << "the new track is heard";
    EXPECT_LT(level_at(after, OLD_HZ), 0.01) << "and the old one is not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressedWhileLoading,
    testing::Values(PressCase{"KeyQ", 0, {key}, true}, PressCase{"KeyP", 1, {key}, true},
                    PressCase{"PlayButton", 1, {play_button}, true},
                    PressCase{"ControllerPlay", 0, {controller(Action::Play)}, true},
                    PressCase{"PlayTwiceTakesItBack", 0, {key, play_button}, false},
                    PressCase{"PlayThriceAsksAgain", 1, {key, controller(Action::Play), key}, true},
                    PressCase{"Cue", 0, {cue_button}, false},
                    PressCase{"ControllerCue", 1, {controller(Action::Cue)}, false},
                    PressCase{"CueTakesBackAPlay", 0, {key, cue_button}, false},
                    PressCase{"PlayAfterACue", 1, {controller(Action::Cue), play_button}, true}),
    [](const testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

// A track that fails to load leaves the deck empty: a start asked for during its load does not
// wait for the next load.
TEST_F(DeckDuringLoad, APlayAskedForDuringAFailedLoadIsForgotten) {
    fixtures::write_bytes(*dir / "abime.mp3", std::vector<std::uint8_t>(4000, 0x5A));
    library::Track broken;
    broken.title = "abîmé";
    broken.path = *dir / "abime.mp3";
    app.library->tracks.push_back(std::move(broken));

    old_track_stands_on(0);
    app.load_into(0, app.library->tracks.size() - 1, frames.context, false);
    key(app, frames, 0);
    ASSERT_TRUE(load_done());
    let_loads_land();
    ASSERT_TRUE(app.decks[0].error);
    EXPECT_FALSE(app.decks[0].autoplay);

    app.load_into(0, NEW_TRACK, frames.context, false);
    ASSERT_TRUE(load_done());
    let_loads_land();
    render(4);
    EXPECT_FALSE(app.deck_playing(0)) << "the next track lands stopped";
}

// --- the list's play / pause while the list's track loads ---

// The queue bar's play / pause button calls this; the controller's list button is ListPlay.
void list_button(app::App& app, app_test::Frames& frames, std::size_t) { app.queue_play_pause(frames.context); }
void list_controller(app::App& app, app_test::Frames& frames, std::size_t) {
    app::midi_dispatch(app, frames.context, Action{Action::ListPlay}, Button{true});
}

// What stands on deck A when the list's track starts loading there.
enum class ListBefore {
    OldTrackStopped,  // a list starts on deck A, which holds another track, stopped
    PausedThenNext,   // a list plays the old track on deck A, is paused, then goes to the next item
};

struct ListPressCase {
    const char* name;
    ListBefore before;
    std::vector<Press> presses;  // while the list's track loads, a few blocks apart
    bool plays;                  // the list's track starts once it lands
};

class ListPressedWhileLoading : public DeckDuringLoad, public testing::WithParamInterface<ListPressCase> {
protected:
    // The list of `items` starts and its first track lands on deck A and plays.
    void list_plays(std::vector<std::size_t> items) {
        app.queue_start("Liste", items, std::nullopt, frames.context);
        ASSERT_TRUE(load_done_on(0));
        let_loads_land();
        ASSERT_TRUE(app.deck_playing(0));
    }
};

// The list's play / pause on a loading deck acts as the deck's own play: the start the list asked
// for is taken back or asked again, nothing of the previous track is heard meanwhile, and the list
// says paused exactly when its track stands still.
TEST_P(ListPressedWhileLoading, NothingOfTheOldTrackIsHeardAndTheListIsPausedExactlyWhenItsTrackStands) {
    const auto& c = GetParam();
    if (c.before == ListBefore::OldTrackStopped) {
        old_track_stands_on(0);
        app.queue_start("Liste", {NEW_TRACK}, std::nullopt, frames.context);
    } else {
        list_plays({OLD_TRACK, NEW_TRACK});
        EXPECT_GT(level_at(frames_and_blocks(20), OLD_HZ), 0.1) << "the list plays its first track";
        app.queue_play_pause(frames.context);
        render(2);
        ASSERT_TRUE(app.queue->paused);
        ASSERT_FALSE(app.deck_playing(0));
        app.queue_next(frames.context);
    }
    ASSERT_TRUE(app.queue);
    ASSERT_TRUE(app.decks[0].loading);
    ASSERT_EQ(app.decks[0].title, "nouveau");
    const double stood = app.deck_position(0);

    std::vector<float> meanwhile;
    for (const Press& press : c.presses) {
        press(app, frames, 0);
        const auto heard = frames_and_blocks(4);
        meanwhile.insert(meanwhile.end(), heard.begin(), heard.end());
    }
    const auto heard = frames_and_blocks(40);
    meanwhile.insert(meanwhile.end(), heard.begin(), heard.end());
    EXPECT_LT(rms(meanwhile), SILENT) << "the previous track is heard while the list's track loads";
    EXPECT_FALSE(app.deck_playing(0));
    EXPECT_NEAR(app.deck_position(0), stood, 1) << "the previous track stands where it stood";
    EXPECT_EQ(app.queue->paused, !c.plays) << "the list says what its track will do";

    ASSERT_TRUE(load_done_on(0));
    let_loads_land();
    ASSERT_FALSE(app.decks[0].loading);
    const auto first = render(1);
    const double first_position = app.deck_position(0);
    const auto after = render(30);
    ASSERT_TRUE(app.queue);
    EXPECT_EQ(app.queue->pos, c.before == ListBefore::OldTrackStopped ? 0u : 1u);
    EXPECT_EQ(app.deck_playing(0), c.plays);
    EXPECT_EQ(app.queue->paused, !c.plays) << "the list's paused state is what plays";
    EXPECT_EQ(app.crossfader, 0.0f) << "the list's track has the crossfader, playing or paused";
    if (!c.plays) {
        EXPECT_LT(rms(first) + rms(after), SILENT) << "the list's track stands still";
        EXPECT_EQ(app.deck_position(0), 0.0);
        // The list resumes on its new track, from its start.
        list_button(app, frames, 0);
        const auto resumed = frames_and_blocks(30);
        EXPECT_TRUE(app.deck_playing(0));
        EXPECT_FALSE(app.queue->paused);
        EXPECT_GT(level_at(resumed, NEW_HZ), 0.1) << "the list's track is heard";
        EXPECT_LT(level_at(resumed, OLD_HZ), 0.01) << "and the previous one is not";
        return;
    }
    EXPECT_LE(first_position, 1.0 * BLOCK) << "the list's track starts from its start";
    EXPECT_GT(level_at(after, NEW_HZ), 0.1) << "the list's track is heard";
    EXPECT_LT(level_at(after, OLD_HZ), 0.01) << "and the previous one is not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListPressedWhileLoading,
    testing::Values(ListPressCase{"ListStartsOverAStoppedTrack", ListBefore::OldTrackStopped, {list_button}, false},
                    ListPressCase{"PausedListGoesToTheNext", ListBefore::PausedThenNext, {list_controller}, false},
                    ListPressCase{"PlayThenPause", ListBefore::OldTrackStopped, {list_button, list_controller}, true},
                    ListPressCase{"PausedNextPlayThenPause", ListBefore::PausedThenNext, {list_button, list_button}, true},
                    ListPressCase{"Thrice", ListBefore::OldTrackStopped, {list_controller, list_button, list_controller},
                                  false}),
    [](const testing::TestParamInfo<ListPressCase>& info) { return std::string(info.param.name); });

// In the frame where the list's first track lands, the render has not played a block of it: the
// position read is that of the track that lands, not that of the previous one, which stood near its
// end, and the list does not take it for the end of its first track.
TEST_F(DeckDuringLoad, AListsFirstTrackLandingWhereTheOldOneStoodNearItsEndStaysOnItsFirstItem) {
    app.fade_secs = 3;
    old_track_stands_on(0, TRACK_SECS - 0.5);
    app.queue_start("Liste", {NEW_TRACK, OLD_TRACK}, std::nullopt, frames.context);
    frames.frame(app);  // the tick preloads the second item on deck B
    ASSERT_TRUE(app.decks[1].loading);
    ASSERT_TRUE(load_done_on(0));
    ASSERT_TRUE(load_done_on(1));
    let_loads_land();  // both land in one frame, which also runs the tick
    const auto heard = frames_and_blocks(30);
    ASSERT_TRUE(app.queue);
    EXPECT_EQ(app.queue->pos, 0u) << "the list skipped its first track";
    EXPECT_EQ(app.queue->deck, 0u);
    EXPECT_FALSE(app.queue->fade);
    EXPECT_TRUE(app.deck_playing(0));
    EXPECT_FALSE(app.deck_playing(1));
    EXPECT_GT(level_at(heard, NEW_HZ), 0.1);
    EXPECT_LT(level_at(heard, OLD_HZ), 0.01) << "the second item is not heard";
}

// --- the refusal to load onto a playing deck ---

const char* const A_PLAYS = "La platine A joue : arrête-la avant d'y charger un morceau.";

// The DJ stops the deck and drops a track on it in one frame: the drop is drawn after the keys are
// read, before the engine has played a block since.
TEST_F(DeckDuringLoad, AStopAndALoadInOneFrameLoad) {
    old_track_plays_on(0);
    frames.frame(app, true, false, [&] { new_track_loads_onto(0); });
    EXPECT_EQ(app.status, "") << "a deck stopped a moment ago refuses nothing";
    EXPECT_TRUE(app.decks[0].loading);
    EXPECT_EQ(app.decks[0].title, "nouveau");
    render(1);  // the old track fades out
    const auto heard = frames_and_blocks(20);
    EXPECT_LT(rms(heard), SILENT);
}

// The DJ starts the deck and drops a track on it in one frame: the deck plays, and says so.
TEST_F(DeckDuringLoad, APlayAndALoadInOneFrameRefuseTheLoad) {
    old_track_stands_on(0);
    frames.frame(app, true, false, [&] { new_track_loads_onto(0); });
    EXPECT_EQ(app.status, A_PLAYS);
    EXPECT_FALSE(app.decks[0].loading);
    EXPECT_EQ(app.decks[0].title, "ancien") << "the title is the one heard";
    const auto heard = frames_and_blocks(20);
    EXPECT_TRUE(app.deck_playing(0));
    EXPECT_GT(level_at(heard, OLD_HZ), 0.1);
    EXPECT_EQ(app.load_generation[0], 1u) << "no second load started";
}

// A deck that no render plays (a device that stopped calling, a sound configuration that failed to
// apply) does not play: after a moment it no longer counts as playing, and a load onto it goes.
TEST_F(DeckDuringLoad, ADeckNoRenderPlaysDoesNotRefuseALoad) {
    old_track_stands_on(0);
    app.play(0);
    EXPECT_TRUE(app.deck_playing(0)) << "a press counts at once while a render may take it";
    std::this_thread::sleep_for(engine::RENDER_GRACE + 50ms);  // no block rendered
    frames.frame(app);
    EXPECT_FALSE(app.deck_playing(0));
    new_track_loads_onto(0);
    EXPECT_EQ(app.status, "");
    EXPECT_TRUE(app.decks[0].loading);
    EXPECT_EQ(app.decks[0].title, "nouveau");
}

// The refusal holds while the deck plays, and goes once it stops, whether the stop comes from the
// DJ or from the end of the track.
TEST_F(DeckDuringLoad, TheRefusalLastsAsLongAsTheDeckPlays) {
    for (const bool by_hand : {true, false}) {
        SCOPED_TRACE(by_hand ? "stopped by hand" : "stopped at the end of its track");
        app.status.clear();
        old_track_plays_on(0);
        new_track_loads_onto(0);
        EXPECT_EQ(app.status, A_PLAYS);
        frames_and_blocks(4);
        EXPECT_EQ(app.status, A_PLAYS) << "the deck still plays";
        if (by_hand) {
            key(app, frames, 0);
        } else {
            app.send(engine::Cmd::Seek{0, TRACK_SECS * RATE - BLOCK});
        }
        frames_and_blocks(4);
        ASSERT_FALSE(app.deck_playing(0));
        EXPECT_EQ(app.status, "") << "the refusal outlives the playing deck";
    }
}

}  // namespace
