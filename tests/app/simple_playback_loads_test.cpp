// Simple playback in real time, with real loads and a real render: the loader threads decode and
// analyse short WAV files, and the test can hold back a deck's results before the frames take
// them; the engine renders on a fake sound card whose callback a thread of the test runs at the
// card's pace; App::ui frames run at about 60 Hz as the window would.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "app/midi_steps.h"
#include "app_fixture.h"
#include "support/fake_audio_host.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using midi::Action;
using midi::Button;

constexpr std::uint32_t RATE = 44100;
constexpr double TRACK_SECS = 1.0;
constexpr std::size_t BLOCK = 512;  // frames per callback of the fake card
constexpr const char* ENDED = "Lecture simple terminée.";
// Library tracks: five one-second files.
constexpr std::size_t FIRST = 0;
constexpr std::size_t SECOND = 1;
constexpr std::size_t THIRD = 2;
constexpr std::size_t FOURTH = 3;
constexpr std::size_t FIFTH = 4;

// The card's clock: a thread that runs the output callback one block at a time, at the card's rate.
class ClockedCard {
public:
    // Pre: `stream` stays alive until stop().
    void start(fake::FakeStream* stream) {
        thread_ = std::jthread([this, stream](const std::stop_token& stop) {
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(BLOCK) / RATE));
            auto next = Clock::now();
            while (!stop.stop_requested()) {
                stream->output_block(2 * BLOCK);
                blocks_.fetch_add(1);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stop() {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        thread_.join();
    }
    // Seconds of sound the card has asked for so far: the engine's time. A card held back on a busy
    // machine catches up with its blocks in a burst, so the engine's time can run ahead of the
    // wall clock over a short span.
    [[nodiscard]] double played_secs() const { return static_cast<double>(blocks_.load() * BLOCK) / RATE; }

private:
    std::atomic<std::uint64_t> blocks_{0};
    std::jthread thread_;
};

// Between the loader threads and the frames: results of a held deck wait here, in arrival order,
// until the deck is let go.
struct HeldLoads {
    platform::Receiver<app::AnalysisResult> from_loaders;
    platform::Sender<app::AnalysisResult> to_frames;
    std::array<bool, 2> held{};
    std::vector<app::AnalysisResult> waiting;

    // Passes on, in arrival order, every result of a deck that is not held.
    void pass() {
        while (auto result = from_loaders.try_recv()) waiting.push_back(std::move(*result));
        std::vector<app::AnalysisResult> kept;
        for (auto& result : waiting) {
            if (held[result.deck]) kept.push_back(std::move(result));
            else (void)to_frames.send(std::move(result));
        }
        waiting = std::move(kept);
    }
    [[nodiscard]] bool holding(std::size_t deck) const {
        for (const auto& result : waiting) {
            if (result.deck == deck) return true;
        }
        return false;
    }
};

class SimplePlaybackInRealTime : public fixtures::SuiteFiles<SimplePlaybackInRealTime> {
public:
    static bool make_files() {
        for (std::size_t k = 0; k < 5; ++k) {
            fixtures::write_wav16(*dir / file(k), RATE, 2, fixtures::stereo_tones(RATE, TRACK_SECS));
        }
        return true;
    }
    static std::string file(std::size_t k) { return "piste" + std::to_string(k + 1) + ".wav"; }

protected:
    void SetUp() override {
        SuiteFiles::SetUp();
        if (HasFatalFailure()) return;
        auto card = host.add(std::make_shared<fake::FakeDevice>("Carte", std::vector{fake::range(2, RATE, RATE)}));
        host.default_output_name = "Carte";
        engine::AudioConfig config;
        config.output = card->id().text();
        auto started = engine::Engine::start(host, config);
        ASSERT_TRUE(started) << started.error();
        ASSERT_EQ(started->rate, RATE);
        app_test::take_engine(app, std::move(*started));
        auto [to_held, from_loaders] = platform::channel<app::AnalysisResult>();
        auto [to_frames, from_held] = platform::channel<app::AnalysisResult>();
        app.analysis_tx = std::move(to_held);
        app.analysis_rx = std::move(from_held);
        loads.from_loaders = std::move(from_loaders);
        loads.to_frames = std::move(to_frames);
        ASSERT_NE(card->last_stream(), nullptr);
        clock.start(card->last_stream());

        app.library.emplace();
        for (std::size_t k = 0; k < 5; ++k) {
            library::Track track;
            track.title = "Piste " + std::to_string(k + 1);
            track.path = *dir / file(k);
            app.library->tracks.push_back(std::move(track));
        }
    }
    // The card stops calling before the engine, and with it the card's stream, goes.
    void TearDown() override { clock.stop(); }

    // Runs frames at about 60 Hz, each after passing on the loads that are not held, until `done`
    // holds after a frame, for at most `limit`; `watch` runs after every frame. Return: whether
    // `done` held.
    bool frames_until(const std::function<bool()>& done, Clock::duration limit = 10s) {
        const auto deadline = Clock::now() + limit;
        auto next = Clock::now();
        while (Clock::now() < deadline) {
            loads.pass();
            frames.frame(app);
            if (watch) watch();
            if (done()) return true;
            next += 16667us;
            std::this_thread::sleep_until(next);
        }
        return false;
    }
    void frames_for(Clock::duration span) { frames_until([] { return false; }, span); }

    [[nodiscard]] bool landed(std::size_t deck, std::size_t track) const {
        const app::Deck& d = app.decks[deck];
        return d.track == track && !d.loading && d.loaded;
    }
    [[nodiscard]] double seconds_at(std::size_t deck) const { return app.deck_position(deck) / RATE; }
    // Deck `deck` stands still `at` seconds into its track.
    bool stands_at(std::size_t deck, double at) {
        return frames_until([&] { return !app.deck_playing(deck) && std::abs(seconds_at(deck) - at) < 0.001; });
    }

    fake::FakeHost host;
    app_test::Frames frames;
    app::App app;
    HeldLoads loads;
    ClockedCard clock;
    std::function<void()> watch;
};

// --- the next item already on the other deck ---

// How deck B came to hold the list's second item before the list starts.
enum class Before { LoadedByHand, ListPlayedOut };
constexpr double AT_END = -1;

struct HeldNextCase {
    const char* name;
    Before before;
    double cue_secs;     // deck B's cue point, set with CUE
    double stands_secs;  // where deck B was left (AT_END: played to its end)
    float fade_secs;
};

class NextItemAlreadyOnTheOtherDeck : public SimplePlaybackInRealTime,
                                      public testing::WithParamInterface<HeldNextCase> {};

TEST_P(NextItemAlreadyOnTheOtherDeck, PlaysFromItsCuePointToItsEnd) {
    const auto& c = GetParam();
    if (c.before == Before::ListPlayedOut) {
        app.queue_start("Deux", {FIRST, SECOND}, std::nullopt, frames.context);
        ASSERT_TRUE(frames_until([&] { return !app.queue; })) << "the list played out";
        ASSERT_EQ(app.decks[1].track, SECOND);
        ASSERT_TRUE(stands_at(1, TRACK_SECS - 1.0 / RATE)) << "deck B left at its end";
    } else {
        app.load_into(1, SECOND, frames.context, false);
        ASSERT_TRUE(frames_until([&] { return landed(1, SECOND); }));
        if (c.cue_secs > 0) {
            app.send(engine::Cmd::Seek{1, c.cue_secs * RATE});
            ASSERT_TRUE(stands_at(1, c.cue_secs));
            app.cue(1);
            ASSERT_NEAR(app.decks[1].cue_point, c.cue_secs * RATE, 1);
        }
        if (c.stands_secs == AT_END) {
            app.play(1);
            ASSERT_TRUE(stands_at(1, TRACK_SECS - 1.0 / RATE)) << "deck B played to its end";
        } else if (c.stands_secs > 0) {
            app.send(engine::Cmd::Seek{1, c.stands_secs * RATE});
            ASSERT_TRUE(stands_at(1, c.stands_secs));
        }
    }
    app.fade_secs = c.fade_secs;
    app.status.clear();
    const auto generation = app.load_generation[1];

    // From the advance on: where the render first shows deck B playing, and when. Frames sample it:
    // on a busy machine one may come a few hundred milliseconds after the last, so the deck is
    // judged with the engine's time (the card's) that passed since the advance could have happened
    // (the frame before), and its end from where the engine stopped it.
    std::optional<double> advanced;  // the card's time at the frame before the advance
    std::optional<double> first;
    double first_after = 0;  // the card's time from `advanced` to the frame that saw deck B playing
    double longest_gap = 0;  // the card's time between two frames from the advance on
    int at_end = 0;          // frames that saw deck B stopped at its end, after it played, on the list
    std::optional<double> last_frame;
    bool faded = false;
    watch = [&] {
        const double now = clock.played_secs();
        const double before = last_frame.value_or(now);
        last_frame = now;
        if (advanced) longest_gap = std::max(longest_gap, now - before);
        if (!app.queue) return;
        faded |= static_cast<bool>(app.queue->fade);
        if (app.queue->deck != 1) return;
        if (!advanced) advanced = before;
        if (app_test::rendered_playing(app, 1)) {
            if (!first) {
                first = seconds_at(1);
                first_after = now - *advanced;
            }
        } else if (first && seconds_at(1) >= TRACK_SECS - 2.0 / RATE) {
            ++at_end;
        }
    };
    app.queue_start("Deux", {FIRST, SECOND}, std::nullopt, frames.context);
    ASSERT_TRUE(frames_until([&] { return !app.queue; }));
    const double ended = clock.played_secs();

    EXPECT_EQ(app.load_generation[1], generation) << "deck B kept the item it held";
    EXPECT_EQ(faded, c.fade_secs > 0);
    ASSERT_TRUE(advanced);
    const double item_secs = TRACK_SECS - c.cue_secs;
    if (first) {
        EXPECT_GE(*first, c.cue_secs - 0.01) << "deck B starts from its cue point";
        EXPECT_LE(*first, c.cue_secs + first_after + 0.05) << "deck B starts from its cue point";
    } else {
        // Only a frame that came after the whole item had played can have missed it.
        EXPECT_GT(longest_gap, item_secs - 0.05) << "deck B never played its item";
    }
    EXPECT_FALSE(app.deck_playing(1));
    EXPECT_NEAR(seconds_at(1), TRACK_SECS - 1.0 / RATE, 0.001) << "and plays to its end, where the engine stops it";
    EXPECT_GT(ended - *advanced, item_secs - 0.05) << "in the time the item lasts, before the list ends";
    // The engine may stop the deck between a frame's step and its end: the next frame ends the list.
    EXPECT_LE(at_end, 1) << "the list ends at the first frame that finds deck B at its end";
    EXPECT_EQ(app.status, ENDED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextItemAlreadyOnTheOtherDeck,
    testing::Values(HeldNextCase{"FreshlyLoaded", Before::LoadedByHand, 0, 0, 0},
                    HeldNextCase{"PausedMidTrack", Before::LoadedByHand, 0, 0.5, 0},
                    HeldNextCase{"PlayedToItsEnd", Before::LoadedByHand, 0, AT_END, 0},
                    HeldNextCase{"PlayedToItsEndAfterACue", Before::LoadedByHand, 0.25, AT_END, 0},
                    HeldNextCase{"PausedMidTrackUnderAFade", Before::LoadedByHand, 0, 0.5, 0.4f},
                    HeldNextCase{"TheListPlayedOutBefore", Before::ListPlayedOut, 0, AT_END, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a load still under way when the list ends ---

using Act = std::function<void(app::App&, platform::Context&)>;

// A controller's press of `action`.
Act press(Action action) {
    return [action](app::App& a, platform::Context& context) { app::midi_dispatch(a, context, action, Button{true}); };
}

struct PendingCase {
    const char* name;
    Act act;        // ends or replaces the list
    bool new_list;  // `act` starts another list
};

class APendingStart : public SimplePlaybackInRealTime, public testing::WithParamInterface<PendingCase> {};

// The list has cut over to deck B, whose next track is loading, its result held back, when the
// list ends or another one starts.
TEST_P(APendingStart, DoesNotOutliveItsList) {
    const auto& c = GetParam();
    app.fade_secs = 0;
    app.selected_track = FOURTH;
    app.queue_start("Trois", {FIRST, SECOND, THIRD}, std::nullopt, frames.context);
    ASSERT_TRUE(frames_until([&] { return app.queue && app.queue->deck == 1 && app.deck_playing(1); }));
    loads.held[1] = true;
    app.queue_next(frames.context);
    ASSERT_TRUE(app.decks[1].loading && app.decks[1].autoplay);
    ASSERT_TRUE(frames_until([&] { return loads.holding(1); })) << "the load is done, and held";
    // Deck A took the list's next item when the list cut over; that load lands before the action,
    // which a deck still loading would ignore.
    ASSERT_TRUE(frames_until([&] { return !app.decks[0].loading; }));
    const float crossfader = app.crossfader;

    bool b_played = false;
    bool a_played = false;
    watch = [&] {
        b_played |= app.deck_playing(1);
        a_played |= app.deck_playing(0);
    };
    c.act(app, frames.context);
    // What the action loads itself lands first.
    ASSERT_TRUE(frames_until([&] { return !app.decks[0].loading; }));
    loads.held[1] = false;
    ASSERT_TRUE(frames_until([&] { return !app.decks[1].loading; }));
    frames_for(400ms);

    EXPECT_FALSE(b_played) << "deck B does not start when its track lands";
    EXPECT_FALSE(app.decks[0].autoplay || app.decks[1].autoplay);
    if (!c.new_list) {
        EXPECT_FALSE(app.queue);
        EXPECT_EQ(app.crossfader, crossfader);
        return;
    }
    ASSERT_TRUE(app.queue);
    EXPECT_TRUE(a_played) << "the new list plays on deck A";
    EXPECT_EQ(app.crossfader, 0.0f);
    EXPECT_TRUE(frames_until([&] { return landed(1, FIFTH); }, 3s)) << "its next item waits on deck B";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, APendingStart,
    testing::Values(PendingCase{"ListStop", press(Action::ListStop), false},
                    PendingCase{"CueOnTheLoadingDeck", press({Action::Cue, 1}), false},
                    PendingCase{"CueOnTheOtherDeck", press({Action::Cue, 0}), false},
                    PendingCase{"PlayOnTheOtherDeck", press({Action::Play, 0}), false},
                    PendingCase{"HotCueJumpOnTheOtherDeck",
                                [](app::App& a, platform::Context& context) {
                                    press({Action::HotCue, 0, 0})(a, context);  // stores the cue: the list goes on
                                    EXPECT_TRUE(a.queue);
                                    press({Action::HotCue, 0, 0})(a, context);  // jumps to it
                                },
                                false},
                    PendingCase{"LoadOnTheOtherDeck", press({Action::Load, 0}), false},
                    PendingCase{"NewList",
                                [](app::App& a, platform::Context& context) {
                                    a.queue_start("Autre", {FOURTH, FIFTH}, std::nullopt, context);
                                },
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
