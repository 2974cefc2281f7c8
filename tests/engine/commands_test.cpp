// Effects of each command on the engine state, as applied by the render.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

using engine::Cmd;
using engine::Engine;
using engine::Mixer;
using engine_test::dc_track;
using engine_test::mixer;
using engine_test::render;

namespace {

// A named case: send queues commands on a fresh engine, and check inspects the Mixer after one
// render.
struct CommandCase {
    std::string name;
    std::function<void(Engine&)> send;
    std::function<void(const Mixer&)> check;
};

class CommandEffect : public testing::TestWithParam<CommandCase> {};

// render(engine, 0) asks for no frames yet applies the queued commands, which every check relies
// on.
TEST_P(CommandEffect, AppliedByTheNextRender) {
    Engine engine = Engine::create();
    GetParam().send(engine);
    render(engine, 0);
    GetParam().check(mixer(engine));
}

// Crossfader, cue mix and beat length are clamped, beat length to 0.2 to 1.2. Rate, volume, master
// and cue volume are stored as sent.
const std::vector<CommandCase> command_cases = {
    {"PlayWithoutTrackStaysStopped", [](Engine& e) { e.send(Cmd::Play{0, true}); },
     [](const Mixer& m) { EXPECT_FALSE(m.decks[0].playing); }},
    {"PlayWithTrack",
     [](Engine& e) {
         e.send(Cmd::Load{1, dc_track(100, 0, 0)});
         e.send(Cmd::Play{1, true});
     },
     [](const Mixer& m) {
         EXPECT_TRUE(m.decks[1].playing);
         EXPECT_FALSE(m.decks[0].playing);
     }},
    {"SeekBeyondEndLandsOnLastFrame",
     [](Engine& e) {
         // The track has 1000 frames, numbered 0 to 999, so a seek to 5000 lands on 999. A
         // negative seek lands on 0, and one inside keeps its fraction, 123.25.
         e.send(Cmd::Load{0, dc_track(1000, 0, 0)});
         e.send(Cmd::Seek{0, 5000.0});
     },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].pos, 999.0); }},
    {"SeekNegativeLandsOnZero",
     [](Engine& e) {
         e.send(Cmd::Load{0, dc_track(1000, 0, 0)});
         e.send(Cmd::Seek{0, -3.5});
     },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].pos, 0.0); }},
    {"SeekInsideIsKept",
     [](Engine& e) {
         e.send(Cmd::Load{0, dc_track(1000, 0, 0)});
         e.send(Cmd::Seek{0, 123.25});
     },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].pos, 123.25); }},
    {"SeekOnEmptyDeckGivesZero", [](Engine& e) { e.send(Cmd::Seek{0, 500.0}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].pos, 0.0); }},
    {"RateIsNotClamped", [](Engine& e) { e.send(Cmd::Rate{0, -3.0}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].rate, -3.0); }},
    {"RateCancelsGlide",
     [](Engine& e) {
         // Rate replaces the rate and drops any glide that was running.
         e.send(Cmd::Glide{0, 2.0, 1.0f});
         e.send(Cmd::Rate{0, 1.5});
     },
     [](const Mixer& m) {
         EXPECT_FALSE(m.decks[0].ramp.has_value());
         EXPECT_EQ(m.decks[0].rate, 1.5);
     }},
    {"GlideStepPerOutputFrame", [](Engine& e) { e.send(Cmd::Glide{0, 1.1, 2.0f}); },
     [](const Mixer& m) {
         // From rate 1.0, a glide to 1.1 over 2 s at 44100 frames a second moves 0.1 / 88200 per
         // output frame. ramp holds the target and that step.
         ASSERT_TRUE(m.decks[0].ramp.has_value());
         EXPECT_EQ(m.decks[0].ramp->first, 1.1);
         EXPECT_NEAR(m.decks[0].ramp->second, 0.1 / 88200.0, 1e-15);
     }},
    {"GlideOfZeroSecondsRampsOverTenMilliseconds", [](Engine& e) { e.send(Cmd::Glide{0, 1.441, 0.0f}); },
     [](const Mixer& m) {
         // A zero length is raised to 10 ms, 441 frames, computed in float as the expectation is.
         // From 1.0 to 1.441 the step is 0.441 / 441.
         ASSERT_TRUE(m.decks[0].ramp.has_value());
         EXPECT_NEAR(m.decks[0].ramp->second, 0.441 / static_cast<double>(0.01f * 44100.0f), 1e-15);
     }},
    {"GlideOfNegativeSecondsRampsOverTenMilliseconds", [](Engine& e) { e.send(Cmd::Glide{0, 0.559, -4.0f}); },
     [](const Mixer& m) {
         // A negative length also gets 10 ms. 0.559 is 0.441 below 1.0, and the stored step has
         // that same size, with no sign.
         ASSERT_TRUE(m.decks[0].ramp.has_value());
         EXPECT_NEAR(m.decks[0].ramp->second, 0.441 / static_cast<double>(0.01f * 44100.0f), 1e-15);
     }},
    {"GlideToSameRateHasTinyStep", [](Engine& e) { e.send(Cmd::Glide{1, 1.0, 1.0f}); },
     [](const Mixer& m) {
         // No distance to travel still leaves a nonzero step of 1e-12.
         ASSERT_TRUE(m.decks[1].ramp.has_value());
         EXPECT_EQ(m.decks[1].ramp->second, 1e-12);
     }},
    {"Bend", [](Engine& e) { e.send(Cmd::Bend{1, -0.25}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[1].bend, -0.25); }},
    {"Reverse", [](Engine& e) { e.send(Cmd::Reverse{0, true}); },
     [](const Mixer& m) { EXPECT_TRUE(m.decks[0].reverse); }},
    {"PingPongOffResetsBounceDirection",
     [](Engine& e) {
         // Turning ping-pong on then off must leave backwards false, whatever bounce direction was
         // set.
         e.send(Cmd::PingPong{0, true});
         e.send(Cmd::PingPong{0, false});
     },
     [](const Mixer& m) {
         EXPECT_FALSE(m.decks[0].ping_pong);
         EXPECT_FALSE(m.decks[0].backwards);
     }},
    {"FxReplacedWhole",
     [](Engine& e) {
         // A whole FxParams replaces deck 1's, while deck 0 keeps the defaults.
         fx::FxParams p;
         p.amount = {0.1f, 0.2f, 0.3f};
         p.on = {true, false, true};
         p.delay_time = 5;
         e.send(Cmd::Fx{1, p});
     },
     [](const Mixer& m) {
         EXPECT_EQ(m.decks[1].fx.params.amount[2], 0.3f);
         EXPECT_EQ(m.decks[1].fx.params.delay_time, 5.0f);
         EXPECT_TRUE(m.decks[1].fx.params.on[2]);
         EXPECT_EQ(m.decks[0].fx.params, fx::FxParams{});
     }},
    {"BeatLengthBelowRange", [](Engine& e) { e.send(Cmd::BeatLength{0, 0.1f}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].fx.beat, 0.2f); }},
    {"BeatLengthAboveRange", [](Engine& e) { e.send(Cmd::BeatLength{0, 3.0f}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[0].fx.beat, 1.2f); }},
    {"BeatLengthInside", [](Engine& e) { e.send(Cmd::BeatLength{1, 0.49505f}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[1].fx.beat, 0.49505f); }},
    {"LoopStoredUnchanged", [](Engine& e) { e.send(Cmd::Loop{0, std::pair{2000.0, 1000.0}}); },
     [](const Mixer& m) {
         // A loop whose start, 2000, lies past its end, 1000, is stored as sent but is not active.
         ASSERT_TRUE(m.decks[0].loop_range.has_value());
         EXPECT_EQ(m.decks[0].loop_range->first, 2000.0);
         EXPECT_FALSE(m.decks[0].loop_active());
     }},
    {"LoopCleared",
     [](Engine& e) {
         // A Loop with no range clears the one set before.
         e.send(Cmd::Loop{0, std::pair{1.0, 2.0}});
         e.send(Cmd::Loop{0, std::nullopt});
     },
     [](const Mixer& m) { EXPECT_FALSE(m.decks[0].loop_range.has_value()); }},
    {"VolumeNotClamped", [](Engine& e) { e.send(Cmd::Volume{1, 1.5f}); },
     [](const Mixer& m) { EXPECT_EQ(m.decks[1].volume, 1.5f); }},
    {"EqStoredAndNotFlat", [](Engine& e) { e.send(Cmd::Eq{0, {0.0f, -6.0f, 0.0f}}); },
     [](const Mixer& m) {
         // A -6 mid gain makes the EQ not flat. The next case shows that gains of 0.04 and -0.049
         // still count as flat.
         EXPECT_EQ(m.decks[0].eq.gains[1], -6.0f);
         EXPECT_FALSE(m.decks[0].eq_flat);
     }},
    {"EqBelowFlatThreshold", [](Engine& e) { e.send(Cmd::Eq{0, {0.04f, -0.049f, 0.0f}}); },
     [](const Mixer& m) { EXPECT_TRUE(m.decks[0].eq_flat); }},
    {"GeqStored",
     [](Engine& e) {
         // One band at 3.0 is enough for geq_flat to be false, and geq_on follows the command's
         // false.
         std::array<float, 16> gains{};
         gains[15] = 3.0f;
         e.send(Cmd::Geq{1, gains, false});
     },
     [](const Mixer& m) {
         EXPECT_EQ(m.decks[1].geq.gains[15], 3.0f);
         EXPECT_FALSE(m.decks[1].geq_on);
         EXPECT_FALSE(m.decks[1].geq_flat);
     }},
    {"CrossfaderClampedHigh", [](Engine& e) { e.send(Cmd::Crossfader{1.7f}); },
     [](const Mixer& m) { EXPECT_EQ(m.crossfader, 1.0f); }},
    {"CrossfaderClampedLow", [](Engine& e) { e.send(Cmd::Crossfader{-0.3f}); },
     [](const Mixer& m) { EXPECT_EQ(m.crossfader, 0.0f); }},
    {"MasterNotClamped", [](Engine& e) { e.send(Cmd::Master{5.0f}); },
     [](const Mixer& m) { EXPECT_EQ(m.master, 5.0f); }},
    {"PflOn", [](Engine& e) { e.send(Cmd::Pfl{1, true}); },
     [](const Mixer& m) {
         // Only the named deck's pfl changes.
         EXPECT_TRUE(m.decks[1].pfl);
         EXPECT_FALSE(m.decks[0].pfl);
     }},
    {"CueMixClampedLow", [](Engine& e) { e.send(Cmd::CueMix{-0.2f}); },
     [](const Mixer& m) { EXPECT_EQ(m.cue_mix, 0.0f); }},
    {"CueMixClampedHigh", [](Engine& e) { e.send(Cmd::CueMix{1.2f}); },
     [](const Mixer& m) { EXPECT_EQ(m.cue_mix, 1.0f); }},
    {"CueVolumeNotClamped", [](Engine& e) { e.send(Cmd::CueVolume{2.5f}); },
     [](const Mixer& m) { EXPECT_EQ(m.cue_volume, 2.5f); }},
    {"InputSettings", [](Engine& e) { e.send(Cmd::Input{true, 3.0f}); },
     [](const Mixer& m) {
         // The input command sets routing to master and the gain together.
         EXPECT_TRUE(m.input_to_master);
         EXPECT_EQ(m.input_gain, 3.0f);
     }},
    {"DeckIndexTwoIsIgnored",
     [](Engine& e) {
         // Only decks 0 and 1 exist. Commands for 2 and 7 change nothing: volumes stay at their
         // initial 1.0 and no track is loaded.
         e.send(Cmd::Volume{2, 0.1f});
         e.send(Cmd::Load{2, dc_track(10, 0, 0)});
         e.send(Cmd::Play{7, true});
     },
     [](const Mixer& m) {
         EXPECT_EQ(m.decks[0].volume, 1.0f);
         EXPECT_EQ(m.decks[1].volume, 1.0f);
         EXPECT_FALSE(m.decks[0].track);
         EXPECT_FALSE(m.decks[1].track);
     }},
    {"CommandsAppliedInOrder",
     [](Engine& e) {
         // Interleaved writes to two fields: after the render each holds its last value, 0.7 and
         // 0.9.
         e.send(Cmd::Master{0.1f});
         e.send(Cmd::Crossfader{0.2f});
         e.send(Cmd::Master{0.3f});
         e.send(Cmd::Crossfader{0.9f});
         e.send(Cmd::Master{0.7f});
     },
     [](const Mixer& m) {
         EXPECT_EQ(m.master, 0.7f);
         EXPECT_EQ(m.crossfader, 0.9f);
     }},
};

// One test per case, named by the case name.
INSTANTIATE_TEST_SUITE_P(Commands, CommandEffect, testing::ValuesIn(command_cases),
                         [](const auto& info) { return info.param.name; });

TEST(Mixer, InitialSettings) {
    Engine engine = Engine::create();
    const Mixer& m = mixer(engine);
    // m.rate is the mixer's float rate. engine.rate and channels describe the same 44100 Hz,
    // two-channel output.
    EXPECT_EQ(m.rate, 44100.0f);
    EXPECT_EQ(m.crossfader, 0.5f);
    EXPECT_EQ(m.master, 0.9f);
    EXPECT_EQ(m.cue_mix, 0.5f);
    EXPECT_EQ(m.cue_volume, 0.8f);
    EXPECT_EQ(m.input_gain, 1.0f);
    EXPECT_FALSE(m.input_to_master);
    EXPECT_FALSE(m.recorder.has_value());
    EXPECT_TRUE(std::holds_alternative<engine::CueRoute::Off>(m.route.cue));
    EXPECT_EQ(m.route.out_channel, 0u);
    EXPECT_FALSE(m.route.input.has_value());
    for (std::size_t d = 0; d < 2; ++d) {
        // Scratch and stretched buffers start empty, with room for at least 16384 samples already
        // reserved.
        EXPECT_TRUE(m.scratch[d].empty());
        EXPECT_GE(m.scratch[d].capacity(), 16384u);
        EXPECT_GE(m.stretched[d].capacity(), 16384u);
        EXPECT_EQ(m.decks[d].rate, 1.0);
        EXPECT_EQ(m.decks[d].volume, 1.0f);
        // Each deck starts with the graphic EQ on and a flat three-band EQ.
        EXPECT_TRUE(m.decks[d].geq_on);
        EXPECT_TRUE(m.decks[d].eq_flat);
    }
    EXPECT_EQ(engine.channels, 2u);
    EXPECT_EQ(engine.rate, 44100u);
}

TEST(Mixer, LoadStopsAtZeroClearsLoopAndReturnsOldTrackOnce) {
    Engine engine = Engine::create();
    auto first = dc_track(10000, 0.1f, 0.1f);
    auto second = dc_track(20000, 0.2f, 0.2f);
    engine.send(Cmd::Load{0, first});
    // Play, loop, rate 1.2 and reverse are set on the first track and 64 frames are rendered, so
    // the load below replaces a track in use.
    engine.send(Cmd::Play{0, true});
    engine.send(Cmd::Loop{0, std::pair{100.0, 200.0}});
    engine.send(Cmd::Rate{0, 1.2});
    engine.send(Cmd::Reverse{0, true});
    render(engine, 64);
    EXPECT_FALSE(engine.retired.try_recv().has_value());  // nothing replaced yet
    engine.send(Cmd::Seek{0, 5000.0});
    // The seek to 5000 comes before the load, yet the deck ends at 0. Loading stops playback,
    // zeroes fade and position and clears the loop, but keeps rate and reverse.
    engine.send(Cmd::Load{0, second});
    render(engine, 0);
    const auto& deck = mixer(engine).decks[0];
    EXPECT_FALSE(deck.playing);
    EXPECT_EQ(deck.fade, 0.0f);
    EXPECT_EQ(deck.pos, 0.0);
    EXPECT_FALSE(deck.loop_range.has_value());
    EXPECT_EQ(deck.track, second);
    EXPECT_EQ(deck.rate, 1.2);  // left as it was
    EXPECT_TRUE(deck.reverse);
    // The old track comes back through retired exactly once, and a second try finds nothing.
    auto back = engine.retired.try_recv();
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(std::holds_alternative<engine_test::TrackRef>(*back));
    EXPECT_EQ(std::get<engine_test::TrackRef>(*back), first);
    EXPECT_FALSE(engine.retired.try_recv().has_value());
}

TEST(Mixer, ReplacedTrackIsReleasedWhenNobodyTakesItBack) {
    Engine engine = Engine::create();
    auto first = dc_track(100, 0, 0);
    std::weak_ptr<const analysis::TrackAudio> watch = first;
    engine.send(Cmd::Load{0, std::move(first)});
    render(engine, 0);
    engine.send(Cmd::Load{0, dc_track(100, 0, 0)});
    // With the receiving end of retired gone, the replaced track has nowhere to go. The test holds
    // no copy, so watch expiring shows the engine kept none either.
    engine.retired.reset();  // the main thread's end is gone
    render(engine, 0);
    EXPECT_TRUE(watch.expired());
}

// When the main thread stops emptying the returned channel, a load that would hand a
// track back waits, and the commands behind it wait too, rather than freeing anything
// on the audio thread; all go through, in order, once a slot is free.
TEST(Mixer, FullReturnedChannelHoldsTheLoadAndLaterCommandsUntilASlotFrees) {
    Engine engine = Engine::create();
    std::vector<engine_test::TrackRef> tracks;
    // With N = RETIRED_SLOTS, there are N + 2 loads. The first finds an empty deck and returns
    // nothing, and the next N fill the N slots with tracks 0 to N - 1. Load N + 1 would return
    // track N into a full channel, so it waits, and so does the Play behind it.
    for (std::size_t i = 0; i < engine::RETIRED_SLOTS + 2; ++i) tracks.push_back(dc_track(100, 0.1f, 0.1f));
    for (const auto& track : tracks) engine.send(Cmd::Load{0, track});
    engine.send(Cmd::Play{0, true});
    for (int call = 0; call < 2; ++call) {
        render(engine, 16);
        // Two renders change nothing while the channel stays full: the deck keeps track N,
        // stopped.
        EXPECT_EQ(mixer(engine).decks[0].track, tracks[engine::RETIRED_SLOTS]);
        EXPECT_FALSE(mixer(engine).decks[0].playing);
    }
    auto first = engine.retired.try_recv();
    ASSERT_TRUE(first && std::holds_alternative<engine_test::TrackRef>(*first));
    EXPECT_EQ(std::get<engine_test::TrackRef>(*first), tracks[0]);
    // Taking track 0 frees one slot, so this render lets the held load through, returning track N,
    // and then applies Play.
    render(engine, 16);
    EXPECT_EQ(mixer(engine).decks[0].track, tracks.back());
    EXPECT_TRUE(mixer(engine).decks[0].playing);
    std::size_t returned = 1;
    while (auto back = engine.retired.try_recv()) {
        ASSERT_EQ(std::get<engine_test::TrackRef>(*back), tracks[returned]);
        ++returned;
    }
    // Tracks 0 to N came back in order, N + 1 in all.
    EXPECT_EQ(returned, engine::RETIRED_SLOTS + 1);
}

// What a command for a deck that does not exist carries goes back unused.
TEST(Mixer, CommandForAMissingDeckHandsItsPayloadBack) {
    Engine engine = Engine::create();
    auto track = dc_track(100, 0.1f, 0.1f);
    // Decks 2 and 5 do not exist, so the track and the stretcher come back through retired in the
    // order sent.
    engine.send(Cmd::Load{2, track});
    engine.send(Cmd::KeyLock{5, true, platform::Stretcher::create(2, 44100)});
    render(engine, 0);
    // Two owners: the test's copy and the one waiting in retired, so the engine holds none.
    EXPECT_EQ(track.use_count(), 2);
    auto back = engine.retired.try_recv();
    ASSERT_TRUE(back && std::holds_alternative<engine_test::TrackRef>(*back));
    auto stretcher = engine.retired.try_recv();
    ASSERT_TRUE(stretcher && std::holds_alternative<std::unique_ptr<platform::Stretcher>>(*stretcher));
    EXPECT_NE(std::get<std::unique_ptr<platform::Stretcher>>(*stretcher), nullptr);
}

TEST(Engine, SendToGoneMixerDropsTheCommandAndWhatItCarries) {
    Engine engine = Engine::create();
    auto track = dc_track(100, 0, 0);
    auto [producer, consumer] = platform::spsc_ring(16);
    // With the Mixer gone, send drops each command and its payload. The test's copy of the track
    // is the only owner left, and the ring's producer end is destroyed.
    engine.mixer.reset();  // the Mixer is gone
    engine.send(Cmd::Load{0, track});
    engine.send(Cmd::AttachRecorder{std::move(producer), std::make_shared<std::atomic<std::uint64_t>>(0)});
    EXPECT_EQ(track.use_count(), 1);
    EXPECT_TRUE(consumer.producer_gone());
}

TEST(Mixer, CommandsQueuedBeforeAnyRenderAreAllAppliedInOrder) {
    Engine engine = Engine::create();
    auto track = dc_track(50000, 0.25f, 0.25f);
    engine.send(Cmd::Load{1, track});
    // Seeks to 10, 20, up to 1000 all queue before the first render, and the last one wins.
    for (int i = 1; i <= 100; ++i) engine.send(Cmd::Seek{1, static_cast<double>(i * 10)});
    engine.send(Cmd::Play{1, true});
    engine.send(Cmd::Volume{1, 0.5f});
    render(engine, 0);
    const auto& deck = mixer(engine).decks[1];
    EXPECT_EQ(deck.pos, 1000.0);
    EXPECT_TRUE(deck.playing);
    EXPECT_EQ(deck.volume, 0.5f);
    // Nothing is left for the next call.
    engine.send(Cmd::Seek{1, 7.0});
    render(engine, 0);
    EXPECT_EQ(deck.pos, 7.0);
}

TEST(Mixer, SecondAttachRecorderLetsTheFirstRingGo) {
    Engine engine = Engine::create();
    // The first ring is replaced in the same render that would have fed it, so it never receives a
    // sample.
    auto [p1, c1] = platform::spsc_ring(1024);
    auto [p2, c2] = platform::spsc_ring(1024);
    auto lost1 = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto lost2 = std::make_shared<std::atomic<std::uint64_t>>(0);
    engine.send(Cmd::AttachRecorder{std::move(p1), lost1});
    engine.send(Cmd::AttachRecorder{std::move(p2), lost2});
    render(engine, 16);
    EXPECT_TRUE(c1.producer_gone());
    EXPECT_EQ(c1.queued(), 0u);
    while (engine.retired.try_recv()) {  // the main thread's next frame releases the first end
    }
    // Once the main thread drains retired, the first recorder's lost counter has the test as its
    // only owner.
    EXPECT_EQ(lost1.use_count(), 1);
    EXPECT_FALSE(c2.producer_gone());
    // 16 frames of two channels put 32 samples on the second ring.
    EXPECT_EQ(c2.queued(), 32u);
    engine.send(Cmd::DetachRecorder{});
    render(engine, 16);
    EXPECT_TRUE(c2.producer_gone());
    // Detach is applied before the next frames, so the ring still holds 32 and its producer is
    // gone.
    EXPECT_EQ(c2.queued(), 32u);
    EXPECT_FALSE(mixer(engine).recorder.has_value());
}

}  // namespace

namespace {

// The main thread sends while an audio thread renders with a try-lock: every command is
// applied once, in order, none is lost.
TEST(Engine, CommandsFromAnotherThreadAllArriveInOrder) {
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, dc_track(100000, 0, 0)});
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    // Acts as an audio callback: it renders 64 two-channel frames whenever try_lock succeeds and
    // skips the round otherwise, never blocking on the lock.
    std::thread audio([&] {
        std::vector<float> out(2 * 64);
        auto& shared = *engine.mixer;
        while (!done.load()) {
            if (shared.lock.try_lock()) {
                shared.mixer.render(out.data(), out.size(), 2);
                shared.lock.unlock();
                renders.fetch_add(1);
            }
        }
    });
    double last_seen = -1;
    bool ordered = true;
    // 20000 seeks are sent from this thread while renders run. At every 100th send, the deck's
    // visible position must not have gone backwards.
    for (int i = 0; i < 20000; ++i) {
        engine.send(Cmd::Seek{0, static_cast<double>(i)});
        if (i % 100 == 0) {
            const double seen = (*engine.decks)[0].position();
            ordered = ordered && seen >= last_seen;
            last_seen = seen;
        }
    }
    // Waits up to 10 s for at least ten renders and for the last seek, 19999, to be seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((renders.load() < 10 || (*engine.decks)[0].position() != 19999.0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    done.store(true);
    audio.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ((*engine.decks)[0].position(), 19999.0);
}

static_assert(sizeof(Cmd) <= 128, "commands stay small; large data travels by pointer");

}  // namespace
