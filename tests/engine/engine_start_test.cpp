// Starting and reconfiguring the engine on a fake device layer: the master stream
// renders the Mixer, the route, the status line, the errors and warnings, and what a
// reconfiguration keeps or rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/master_fill.h"
#include "engine_fixture.h"
#include "platform/dsp/stretcher.h"
#include "support/fake_audio_host.h"

namespace {

using fake::range;
using platform::SampleFormat;

// Fixture host with six devices. Carte is stereo and is the default output and input. There is
// also a four-channel card, headphones limited to 44100–48000 Hz, headphones fixed at 48000 Hz, a
// card whose own rate is 48000, and a one-channel card. Each device stays reachable through its
// shared pointer, so a test can change it after the host holds it.
class EngineStart : public testing::Test {
protected:
    EngineStart() {
        stereo = host.add(std::make_shared<fake::FakeDevice>("Carte", std::vector{range(2, 8000, 96000)},
                                                             std::vector{range(2, 8000, 96000)}));
        quad = host.add(std::make_shared<fake::FakeDevice>("Carte 4", std::vector{range(4, 8000, 96000)}));
        phones = host.add(std::make_shared<fake::FakeDevice>("Casque USB", std::vector{range(2, 44100, 48000)}));
        phones48 = host.add(std::make_shared<fake::FakeDevice>("Casque 48k", std::vector{range(2, 48000, 48000)}));
        card48 = host.add(std::make_shared<fake::FakeDevice>("Carte 48k", std::vector{range(2, 8000, 96000)}));
        // The device's own rate becomes the engine rate, so this card runs at 48000 Hz even though
        // its ranges also allow 44100.
        card48->rate = 48000;
        mono_card = host.add(std::make_shared<fake::FakeDevice>("Mono", std::vector{range(1, 8000, 96000)}));
        host.default_output_name = "Carte";
        host.default_input_name = "Carte";
    }

    // The id text of a device, in the form AudioConfig stores.
    static std::string id(const std::shared_ptr<fake::FakeDevice>& d) { return d->id().text(); }

    // The engine, started on `config`; fails the test when it does not start.
    engine::Engine start(const engine::AudioConfig& config = {}) {
        // On failure the test is marked failed but carries on with an unstarted engine, so the
        // remaining checks still run.
        auto started = engine::Engine::start(host, config);
        EXPECT_TRUE(started) << started.error();
        return started ? std::move(*started) : engine::Engine::create();
    }

    fake::FakeHost host;
    std::shared_ptr<fake::FakeDevice> stereo, quad, phones, phones48, card48, mono_card;
};

// A config with only the output device and pair set; every other field keeps its default.
engine::AudioConfig output_on(const std::string& id, std::size_t pair = 0) {
    engine::AudioConfig config;
    config.output = id;
    config.output_pair = pair;
    return config;
}

// Deck A plays `track` with its fader down and pfl on: heard on the headphones only, at full level.
void play_on_headphones_only(engine::Engine& engine, engine_test::TrackRef track) {
    // With volume 0 deck A stays off the master. pfl with cue mix 0 and cue volume 1 puts it on
    // the headphones at full level.
    engine.send(engine::Cmd::Load{0, std::move(track)});
    engine.send(engine::Cmd::Volume{0, 0.0f});
    engine.send(engine::Cmd::Pfl{0, true});
    engine.send(engine::Cmd::CueMix{0.0f});
    engine.send(engine::Cmd::CueVolume{1.0f});
    engine.send(engine::Cmd::Play{0, true});
}

TEST_F(EngineStart, PlaysTheMixerOnTheDefaultOutput) {
    auto engine = start();
    // The default config uses the default output Carte on pair 0 at its rate of 44100 Hz, in F32.
    EXPECT_EQ(engine.status, "Carte 1-2 · 44100 Hz");
    EXPECT_EQ(engine.rate, 44100u);
    EXPECT_EQ(engine.channels, 2u);
    EXPECT_EQ(engine.config, engine::AudioConfig{});
    ASSERT_EQ(engine.streams.size(), 1u);
    auto* master = stereo->last_stream();
    ASSERT_TRUE(master);
    EXPECT_TRUE(master->log->started);
    EXPECT_EQ(master->log->config, (platform::StreamConfig{2, 44100, SampleFormat::F32}));

    // With the crossfader at 0, deck A reaches the master at full level.
    engine.send(engine::Cmd::Crossfader{0.0f});
    engine.send(engine::Cmd::Load{0, engine_test::dc_track(44100, 0.5f, -0.25f)});
    engine.send(engine::Cmd::Play{0, true});
    master->output_as<float>(2 * 1024);  // the start fade
    auto block = master->output_as<float>(2 * 256);
    for (std::size_t i = 0; i < block.size(); i += 2) {
        ASSERT_NEAR(block[i], 0.45f, 1e-5f) << i;  // 0.5 × master 0.9
        ASSERT_NEAR(block[i + 1], -0.225f, 1e-5f) << i;
    }

    // Dropping the engine stops the stream.
    engine = engine::Engine::create();
    // The assignment destroys the old engine and its streams, so the device no longer holds a
    // stream.
    EXPECT_EQ(stereo->last_stream(), nullptr);
}

TEST_F(EngineStart, MasterStreamWritesTheDeviceFormatOnItsPair) {
    auto i16 = host.add(std::make_shared<fake::FakeDevice>("Carte 16", std::vector{range(4, 44100, 44100, SampleFormat::I16)}));
    // Pair 1 on four I16 channels: the deck plays on channels 2 and 3, and channels 0 and 1 stay
    // at zero.
    auto engine = start(output_on(id(i16), 1));
    EXPECT_EQ(engine.status, "Carte 16 3-4 · 44100 Hz");
    EXPECT_EQ(engine.channels, 4u);
    engine.send(engine::Cmd::Crossfader{0.0f});
    engine.send(engine::Cmd::Load{0, engine_test::dc_track(44100, 0.5f, -0.5f)});
    engine.send(engine::Cmd::Play{0, true});
    auto* master = i16->last_stream();
    // The first 1024 frames hold the start fade and are skipped.
    master->output_as<std::int16_t>(4 * 1024);
    auto block = master->output_as<std::int16_t>(4 * 64);
    for (std::size_t i = 0; i < block.size(); i += 4) {
        ASSERT_EQ(block[i], 0);
        ASSERT_EQ(block[i + 1], 0);
        ASSERT_EQ(block[i + 2], 14745);  // trunc(0.45 × 32768)
        ASSERT_EQ(block[i + 3], -14745);
    }
}

TEST_F(EngineStart, AOneChannelDeviceGetsTheMonoSum) {
    auto engine = start(output_on(id(mono_card)));
    EXPECT_EQ(engine.channels, 1u);
    engine.send(engine::Cmd::Crossfader{0.0f});
    engine.send(engine::Cmd::Load{0, engine_test::dc_track(44100, 0.5f, -0.25f)});
    engine.send(engine::Cmd::Play{0, true});
    auto* master = mono_card->last_stream();
    master->output_as<float>(1024);
    for (float x : master->output_as<float>(64)) ASSERT_NEAR(x, 0.1125f, 1e-5f);  // (0.45 − 0.225) / 2
}

TEST_F(EngineStart, MasterBlockIsSilenceWhileTheMixerIsLockedOrUnusable) {
    auto engine = start();
    engine.send(engine::Cmd::Load{0, engine_test::dc_track(44100, 0.5f, 0.5f)});
    engine.send(engine::Cmd::Play{0, true});
    auto* master = stereo->last_stream();
    master->output_as<float>(2 * 1024);
    // True when a short master block holds any sound.
    auto playing = [&] {
        auto block = master->output_as<float>(2 * 64);
        return std::any_of(block.begin(), block.end(), [](float x) { return x != 0.0f; });
    };
    ASSERT_TRUE(playing());

    // Starts true, so the check below fails if the thread never stores its result.
    bool heard = true;
    {
        std::lock_guard lock(engine.mixer->lock);
        // The device thread only tries the lock.
        std::thread device([&] { heard = playing(); });
        device.join();
    }
    EXPECT_FALSE(heard);
    // Once the lock is released, the same stream plays again.
    EXPECT_TRUE(playing());

    // A mixer marked unusable also gives silence, even with the lock free.
    engine.mixer->unusable = true;
    EXPECT_FALSE(playing());
}

TEST_F(EngineStart, AMarkedMixerRefusesToReconfigure) {
    auto engine = start();
    engine.mixer->unusable = true;
    // The refusal still stops every stream, while the status and the route stay as they were.
    auto again = engine.reconfigure(output_on(id(quad), 1));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "moteur son bloqué");
    EXPECT_TRUE(engine.streams.empty());
    EXPECT_EQ(engine.status, "Carte 1-2 · 44100 Hz");
    EXPECT_EQ(engine_test::mixer(engine).route.out_channel, 0u);
}

TEST_F(EngineStart, RouteAndStatusForEachConfiguration) {
    // One row per configuration: the expected status, the number of streams, the route's first
    // master channel, and the output pair the engine stores.
    struct Case {
        const char* name;
        engine::AudioConfig config;
        std::string status;
        std::size_t streams;
        std::size_t out_channel;
        std::size_t stored_pair;
    };
    // An empty cue id with cue_pair 1 puts the headphones on pair 1 of the master device.
    engine::AudioConfig same = output_on(id(quad), 0);
    same.cue = "";
    same.cue_pair = 1;
    // Headphones on another device, plus an empty input id, which opens the default input Carte on
    // mono channel 1.
    engine::AudioConfig other{};
    other.cue = id(phones);
    other.input = "";
    other.input_channel = 1;
    engine::AudioConfig mono_input{};
    // The stereo card has no channel 4, yet the status names channel 5 as configured.
    mono_input.input = id(stereo);
    mono_input.input_channel = 4;
    engine::AudioConfig stereo_input = mono_input;
    stereo_input.input_stereo = true;
    engine::AudioConfig cue_on_two = output_on(id(stereo), 0);
    cue_on_two.cue = "";
    cue_on_two.cue_pair = 1;
    // Ids with the host prefix but no matching device.
    engine::AudioConfig both_gone = output_on(id(stereo), 0);
    both_gone.cue = "Fake:Débranché";
    both_gone.input = "Fake:Débranchée";
    engine::AudioConfig wrong_rate{};
    wrong_rate.cue = id(phones48);
    engine::AudioConfig input_wrong_rate{};
    input_wrong_rate.input = id(phones48);  // no input configuration at all
    // Pair 2 on one channel falls back to pair 0, and headphones asked on the same device find no
    // other pair.
    engine::AudioConfig mono = output_on(id(mono_card), 2);
    mono.cue = "";

    // Streams are the master plus one per headphone or input device that opens. A refused or
    // failing headphone or input adds only a warning.
    const std::vector<Case> cases = {
        {"pair 3 on a stereo card", output_on(id(stereo), 3), "Carte 1-2 · 44100 Hz", 1, 0, 0},
        {"pair 1 of four channels", output_on(id(quad), 1), "Carte 4 3-4 · 44100 Hz", 1, 2, 1},
        {"headphones on pair 1", same, "Carte 4 1-2 · casque 3-4 · 44100 Hz", 1, 0, 0},
        {"headphones and input elsewhere", other,
         "Carte 1-2 · casque : Casque USB 1-2 · entrée : Carte 2 · 44100 Hz", 3, 0, 0},
        {"mono input names the configured channel", mono_input, "Carte 1-2 · entrée : Carte 5 · 44100 Hz", 2, 0,
         0},
        {"stereo input", stereo_input, "Carte 1-2 · entrée : Carte 5-6 · 44100 Hz", 2, 0, 0},
        {"headphones on the only pair", cue_on_two,
         "Carte 1-2 · 44100 Hz — casque : choisis une autre paire de canaux que le master", 1, 0, 0},
        {"headphones and input gone", both_gone,
         "Carte 1-2 · 44100 Hz — sortie casque introuvable ; entrée introuvable", 1, 0, 0},
        {"headphones without the master rate", wrong_rate,
         "Carte 1-2 · 44100 Hz — casque : cette sortie ne fonctionne pas à 44100 Hz", 1, 0, 0},
        {"input without the master rate", input_wrong_rate,
         "Carte 1-2 · 44100 Hz — entrée : cette entrée ne fonctionne pas à 44100 Hz", 1, 0, 0},
        {"one channel", mono, "Mono 1-2 · 44100 Hz — casque : choisis une autre paire de canaux que le master", 1, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = start(c.config);
        EXPECT_EQ(engine.status, c.status);
        EXPECT_EQ(engine.streams.size(), c.streams);
        EXPECT_EQ(engine_test::mixer(engine).route.out_channel, c.out_channel);
        // The stored pair is the pair actually used: 0 when the asked pair does not exist.
        EXPECT_EQ(engine.config.output_pair, c.stored_pair);
        // Apart from that pair, the applied config keeps every field as asked, including headphone
        // and input settings that only produced warnings.
        auto expected = c.config;
        expected.output_pair = c.stored_pair;
        EXPECT_EQ(engine.config, expected);
    }
}

TEST_F(EngineStart, HeadphonesOnTheMasterDeviceGetTheirPair) {
    engine::AudioConfig config = output_on(id(quad), 0);
    config.cue = "";
    config.cue_pair = 1;
    auto engine = start(config);
    const auto& cue = engine_test::mixer(engine).route.cue;
    // Pair 1 on the four-channel master starts at channel 2.
    ASSERT_TRUE(std::holds_alternative<engine::CueRoute::SameDevice>(cue));
    EXPECT_EQ(std::get<engine::CueRoute::SameDevice>(cue).first, 2u);

    // The pfl deck reaches channels 3-4 of the same stream.
    play_on_headphones_only(engine, engine_test::dc_track(44100, 0.5f, 0.5f));
    auto* master = quad->last_stream();
    master->output_as<float>(4 * 1024);
    auto block = master->output_as<float>(4 * 16);
    // Channel 0 is silent because the fader is down. The headphone channels carry the deck at 0.5,
    // without the 0.9 master gain.
    for (std::size_t i = 0; i < block.size(); i += 4) {
        ASSERT_EQ(block[i], 0.0f);
        ASSERT_NEAR(block[i + 2], 0.5f, 1e-5f);
        ASSERT_NEAR(block[i + 3], 0.5f, 1e-5f);
    }
}

TEST_F(EngineStart, HeadphonesOnASecondDevicePlayTheCueBus) {
    engine::AudioConfig config;
    config.cue = id(phones);
    auto engine = start(config);
    // Headphones on a device other than the master get their own stream, started along with the
    // master.
    ASSERT_TRUE(std::holds_alternative<engine::CueRoute::OtherDevice>(engine_test::mixer(engine).route.cue));
    auto* cue = phones->last_stream();
    ASSERT_TRUE(cue);
    EXPECT_TRUE(cue->log->started);

    play_on_headphones_only(engine, engine_test::dc_track(44100, 0.5f, -0.5f));
    auto* master = stereo->last_stream();
    master->output_as<float>(2 * 1024);
    cue->output_as<float>(2 * 2048);  // drops what the fade left queued
    master->output_as<float>(2 * 128);
    auto heard = master->output_as<float>(2 * 128);
    // The master stays silent because the fader is down, while the headphones get the deck at full
    // level.
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float x) { return x == 0.0f; }));
    auto phones_block = cue->output_as<float>(2 * 128);
    for (std::size_t i = 0; i < phones_block.size(); i += 2) {
        ASSERT_NEAR(phones_block[i], 0.5f, 1e-5f) << i;
        ASSERT_NEAR(phones_block[i + 1], -0.5f, 1e-5f) << i;
    }
}

TEST_F(EngineStart, InputReachesTheMasterWhenAsked) {
    engine::AudioConfig config;
    config.input = "";
    config.input_stereo = true;
    auto engine = start(config);
    // The input stream is opened before the master stream.
    ASSERT_EQ(stereo->streams.size(), 2u);
    // front() is the first stream opened, the input; back() is the master.
    auto* input = stereo->streams.front()->stream;
    auto* master = stereo->streams.back()->stream;
    ASSERT_TRUE(input && master);
    ASSERT_EQ(input->log->direction, platform::Direction::Input);
    EXPECT_TRUE(input->log->started);

    input->input_block(std::vector<float>(2 * 128, 0.5f));
    auto off = master->output_as<float>(2 * 64);
    // The input samples are queued but not mixed until Cmd::Input turns the input on.
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](float x) { return x == 0.0f; }));

    engine.send(engine::Cmd::Input{true, 1.0f});
    auto on = master->output_as<float>(2 * 64);
    // 0.5 from the input times the 0.9 master gain gives 0.45 on both sides.
    for (float x : on) ASSERT_NEAR(x, 0.45f, 1e-5f);
}

TEST_F(EngineStart, StartFallsBackToTheDefaultsAndSaysWhy) {
    // The unknown output makes the saved settings unusable, so the engine starts on the defaults
    // and puts the reason in the status.
    auto engine = start(output_on("Fake:Débranchée", 1));
    EXPECT_EQ(engine.status, "Carte 1-2 · 44100 Hz — réglages son inutilisables : sortie son introuvable (débranchée ?)");
    // The applied config is the default one, not the one asked for.
    EXPECT_EQ(engine.config, engine::AudioConfig{});
    EXPECT_EQ(engine.streams.size(), 1u);
}

TEST_F(EngineStart, StartFailsWhenTheDefaultsFailToo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        engine::AudioConfig config;
        std::string error;
    };
    // Each error is the error with the asked config, then " ; ", then the error with the defaults.
    // With a default config both halves are the same.
    const std::vector<Case> cases = {
        {"no output at all", [&] { host.default_output_name.reset(); }, output_on("Fake:Débranchée"),
         "sortie son introuvable (débranchée ?) ; aucune sortie son"},
        {"no default output", [&] { host.default_output_name.reset(); }, {}, "aucune sortie son ; aucune sortie son"},
        {"unreadable rate", [&] { stereo->rate = std::unexpected("périphérique occupé"); }, {},
         "périphérique occupé ; périphérique occupé"},
        {"no configuration at the default rate", [&] { stereo->rate = 192000; }, {},
         "configuration de sortie introuvable ; configuration de sortie introuvable"},
        {"unhandled format",
         [&] { stereo->outputs = std::vector{range(2, 8000, 96000, SampleFormat::U8)}; }, {},
         "format de sortie non géré : u8 ; format de sortie non géré : u8"},
        {"build failure", [&] { stereo->build_error = "flux impossible"; }, {}, "flux impossible ; flux impossible"},
        {"start failure", [&] { stereo->start_error = "démarrage impossible"; }, {},
         "démarrage impossible ; démarrage impossible"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case on a fresh default card.
        *stereo = fake::FakeDevice("Carte", std::vector{range(2, 8000, 96000)}, std::vector{range(2, 8000, 96000)});
        // The first two cases clear the default output name, so it is set again before each case.
        host.default_output_name = "Carte";
        cases[i].arrange();
        auto started = engine::Engine::start(host, cases[i].config);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), cases[i].error);
        EXPECT_EQ(stereo->last_stream(), nullptr);  // nothing left running
    }
}

TEST_F(EngineStart, StreamsThatFailToStartAreWarningsAndStayHeld) {
    engine::AudioConfig config;
    config.cue = id(phones);
    config.input = "";
    // Start errors of the headphone and input streams become warnings after the status. Their
    // streams are still held, which gives three streams.
    phones->start_error = "casque occupé";
    auto mic = host.add(std::make_shared<fake::FakeDevice>("Micro", std::vector<platform::ConfigRange>{},
                                                           std::vector{range(1, 44100, 44100, SampleFormat::I16)}));
    mic->start_error = "entrée occupée";
    // The empty input id set above is replaced by the mic before the start.
    config.input = id(mic);
    auto started = start(config);
    EXPECT_EQ(started.status,
              "Carte 1-2 · casque : Casque USB 1-2 · entrée : Micro 1 · 44100 Hz — casque occupé ; entrée occupée");
    EXPECT_EQ(started.streams.size(), 3u);
    EXPECT_TRUE(stereo->last_stream()->log->started);
    EXPECT_TRUE(phones->last_stream());
    EXPECT_TRUE(mic->last_stream());
}

TEST_F(EngineStart, AFailedReconfigurationStopsEverythingAndKeepsTheState) {
    engine::AudioConfig config = output_on(id(quad), 1);
    config.input = "";
    auto engine = start(config);
    const std::string status = engine.status;
    const auto applied = engine.config;

    // Errors before the mixer is touched keep the old route.
    auto gone = engine.reconfigure(output_on("Fake:Débranchée"));
    // An unknown output fails before the mixer is touched. The streams stop, but the status,
    // config, channel count and route (channel 2, input on) stay.
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "sortie son introuvable (débranchée ?)");
    EXPECT_TRUE(engine.streams.empty());
    EXPECT_EQ(quad->last_stream(), nullptr);
    EXPECT_EQ(engine.status, status);
    EXPECT_EQ(engine.config, applied);
    EXPECT_EQ(engine.channels, 4u);
    EXPECT_EQ(engine_test::mixer(engine).route.out_channel, 2u);
    EXPECT_TRUE(engine_test::mixer(engine).route.input);

    // A master stream that cannot be built leaves the new route in place.
    card48->build_error = "flux impossible";
    auto unbuilt = engine.reconfigure(output_on(id(card48)));
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error(), "flux impossible");
    EXPECT_TRUE(engine.streams.empty());
    EXPECT_EQ(engine.status, status);
    EXPECT_EQ(engine.rate, 44100u);
    EXPECT_EQ(engine_test::mixer(engine).route.out_channel, 0u);
    EXPECT_FALSE(engine_test::mixer(engine).route.input);

    // The next good configuration plays again.
    ASSERT_TRUE(engine.reconfigure(config));
    EXPECT_EQ(engine.status, status);
    EXPECT_EQ(engine.streams.size(), 2u);
}

// A 300 Hz burst of 2000 frames, then silence.
engine_test::TrackRef burst() {
    // Three seconds at 44100 Hz; only the first 2000 frames carry the tone, with the right side
    // inverted.
    return engine_test::make_track(44100 * 3, 44100, [](std::size_t k) {
        float x = k < 2000 ? 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 * k / 44100.0)) : 0.0f;
        return std::pair{x, -x};
    });
}

// Loads the burst on deck A with three-band eq, a graphic eq on bands 3 and 12, effect slot 1 at
// 0.8 and a beat length of 0.2, then plays it. This builds up filter and echo state.
void play_with_filters_and_echo(engine::Engine& engine) {
    fx::FxParams params;
    params.on[1] = true;
    params.amount[1] = 0.8f;
    engine.send(engine::Cmd::Load{0, burst()});
    engine.send(engine::Cmd::Eq{0, {6.0f, -4.0f, 3.0f}});
    std::array<float, 16> geq{};
    geq[3] = 5.0f;
    geq[12] = -6.0f;
    engine.send(engine::Cmd::Geq{0, geq, true});
    engine.send(engine::Cmd::Fx{0, params});
    engine.send(engine::Cmd::BeatLength{0, 0.2f});
    engine.send(engine::Cmd::Play{0, true});
}

TEST_F(EngineStart, ReconfiguringAtTheSameRateKeepsFilterAndEffectStates) {
    auto engine = start();
    // An engine without streams, rendered directly through the fixture, is the reference that
    // never sees a reconfiguration.
    auto twin = engine::Engine::create();  // never reconfigured
    play_with_filters_and_echo(engine);
    play_with_filters_and_echo(twin);
    const std::size_t frames = 512;
    for (int k = 0; k < 8; ++k) {
        auto heard = stereo->last_stream()->output_as<float>(2 * frames);
        // 8 × 512 = 4096 frames are played before the reconfiguration, which is past the
        // 2000-frame burst.
        ASSERT_EQ(heard, engine_test::render(twin, frames)) << k;
    }
    // Address of the echo memory before the reconfiguration, to check that it is not reallocated.
    const auto* echo_memory = engine_test::mixer(engine).decks[0].fx.echo_line.frames.data();

    engine::AudioConfig same;
    same.cue = "";  // only the route changes (a refused headphone pair)
    ASSERT_TRUE(engine.reconfigure(same));
    // At the same rate the deck processing is kept in place.
    EXPECT_EQ(engine_test::mixer(engine).decks[0].fx.echo_line.frames.data(), echo_memory);

    // The echo tail and the filter states carry on exactly as on the untouched twin.
    double tail = 0;
    for (int k = 0; k < 40; ++k) {
        auto heard = stereo->last_stream()->output_as<float>(2 * frames);
        ASSERT_EQ(heard, engine_test::render(twin, frames)) << k;
        for (float x : heard) tail = std::max(tail, static_cast<double>(std::abs(x)));
    }
    EXPECT_GT(tail, 0.05);  // the echo of the burst is heard after the reconfiguration
}

TEST_F(EngineStart, ANewRateRebuildsTheDeckProcessingAndKeepsTheSettings) {
    auto engine = start();
    play_with_filters_and_echo(engine);
    engine.send(engine::Cmd::Geq{0, std::array<float, 16>{}, false});
    // Keylock with a stretcher made for 44100 Hz, and rate 1.1, so the stretcher gets a transpose
    // other than 1.
    engine.send(engine::Cmd::KeyLock{0, true, platform::Stretcher::create(2, 44100)});
    engine.send(engine::Cmd::Rate{0, 1.1});
    stereo->last_stream()->output_as<float>(2 * 1024);

    auto& m = engine_test::mixer(engine);
    engine::Deck& deck = m.decks[0];
    const platform::Stretcher* old_stretcher = deck.stretcher.get();
    ASSERT_TRUE(old_stretcher);
    ASSERT_NE(deck.last_transpose, 1.0f);
    const fx::FxParams params = deck.fx.params;
    // The position heard at 44100 Hz: the read position minus the current stretcher's keylock
    // latency.
    const double heard = deck.pos - engine::keylock_latency(deck, 44100.0f);

    // card48's own rate is 48000, so the engine rate changes.
    ASSERT_TRUE(engine.reconfigure(output_on(id(card48))));
    EXPECT_EQ(engine.status, "Carte 48k 1-2 · 48000 Hz");
    EXPECT_EQ(engine.rate, 48000u);
    EXPECT_EQ(m.rate, 48000.0f);
    ASSERT_TRUE(deck.stretcher);
    EXPECT_NE(deck.stretcher.get(), old_stretcher);
    // The new stretcher starts at transpose 1 until it plays, and keylock stays on. Deck 1 had no
    // stretcher and still has none.
    EXPECT_EQ(deck.last_transpose, 1.0f);
    EXPECT_TRUE(deck.keylock);
    EXPECT_FALSE(m.decks[1].stretcher);
    // The read position leads by the new stretcher's delay: the heard position stays.
    EXPECT_NE(engine::keylock_latency(deck, 48000.0f), 0.0);
    EXPECT_NEAR(deck.pos - engine::keylock_latency(deck, 48000.0f), heard, 1e-6);

    // The effects and analyzers of each deck are rebuilt for 48000: the echo line holds 4.8 ×
    // 48000 frames, and the analyzers get the 48000 coefficients with their state lanes cleared.
    for (const engine::Deck& d : m.decks) {
        EXPECT_EQ(d.fx.rate, 48000.0f);
        EXPECT_EQ(d.fx.echo_line.size(), static_cast<std::uint32_t>(4.8 * 48000));
        EXPECT_EQ(d.analyzers.b0, engine::make_analyzers(48000.0f).b0);
        EXPECT_EQ(d.analyzers.s1, fx::Analyzers::Lane{});
    }
    // The settings survive: effect params, beat length and eq gains. The eq band coefficients are
    // recomputed as set_eq gives them at 48000.
    EXPECT_EQ(deck.fx.params, params);
    EXPECT_EQ(deck.fx.beat, 0.2f);
    engine::Deck reference;
    engine::set_eq(reference, {6.0f, -4.0f, 3.0f}, 48000.0f);
    EXPECT_EQ(deck.eq.gains, reference.eq.gains);
    for (std::size_t b = 0; b < 3; ++b) EXPECT_EQ(deck.eq.bands[b].c.b0, reference.eq.bands[b].c.b0) << b;
    // The graphic eq stays off, as sent before the change.
    EXPECT_FALSE(deck.geq_on);

    // It plays on at the new rate, and the pitch of the new stretcher is set again.
    card48->last_stream()->output_as<float>(2 * 4096);
    // After playing, the new stretcher's pitch is set again to 1 / 1.1 for rate 1.1.
    EXPECT_NEAR(deck.last_transpose, 1.0f / 1.1f, 1e-4f);
}

}  // namespace
