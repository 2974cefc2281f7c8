// The engine playing on the virtual devices of scripts/test (ALSA devices of type
// "jack" on a JACK server with a dummy backend): what the JACK ports receive from
// the master, the headphones and the input. Skipped when no such server is running
// (e.g. ctest by hand), failed when scripts/test asked for them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "config/temp_home.h"
#include "engine/engine.h"
#include "platform/audio/portaudio_host.h"
#include "support/jack_probe.h"
#include "support/refusing_host.h"
#include "support/temp_dir.h"
#include "support/virtual_devices_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* OUT4 = "ALSA:quenzo_out4";  // playback 1-4
constexpr const char* OUT2 = "ALSA:quenzo_out2";  // playback 3-4
constexpr const char* IN2 = "ALSA:quenzo_in2";    // capture 1-2

class EngineOnDevices : public support::VirtualDevicesFixture {
protected:
    void expect_sine(const std::vector<float>& got, double frequency, double amplitude) {
        EXPECT_NEAR(support::rms(got), amplitude / std::sqrt(2.0), amplitude * 0.05);
        EXPECT_NEAR(support::zero_crossing_frequency(got, probe_->rate()), frequency, frequency * 0.02);
    }
    static void expect_silence(const std::vector<float>& got) { EXPECT_LT(support::rms(got), 1e-4); }
};

// A ten-second sine, the same on both sides.
engine::TrackRef sine(double frequency, float amplitude, std::uint32_t rate) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->frames = 10 * rate;
    track->rate = rate;
    track->samples.resize(2 * track->frames);
    for (std::size_t k = 0; k < track->frames; ++k) {
        float x = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * k / rate));
        track->samples[2 * k] = x;
        track->samples[2 * k + 1] = x;
    }
    return track;
}

// Deck A fully in the master with a 1 kHz sine at 0.5; the master gain is 0.9.
void play_a(engine::Engine& engine) {
    engine.send(engine::Cmd::Crossfader{0.0f});
    engine.send(engine::Cmd::Load{0, sine(1000.0, 0.5f, engine.rate)});
    engine.send(engine::Cmd::Play{0, true});
}

// Deck B in the headphones only, a 500 Hz sine at 0.5, heard at the cue volume 0.8.
void cue_b(engine::Engine& engine) {
    engine.send(engine::Cmd::Load{1, sine(500.0, 0.5f, engine.rate)});
    engine.send(engine::Cmd::Pfl{1, true});
    engine.send(engine::Cmd::CueMix{0.0f});
    engine.send(engine::Cmd::Play{1, true});
}

TEST_F(EngineOnDevices, PlaysADeckOnTheDefaultDevice) {
    auto engine = engine::Engine::start({});
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(engine->status, fmt::format("default 1-2 · {} Hz", probe_->rate()));
    EXPECT_EQ(engine->rate, probe_->rate());
    EXPECT_EQ(engine->channels, 2u);
    play_a(*engine);
    auto got = record();
    expect_sine(got[0], 1000.0, 0.45);
    expect_sine(got[1], 1000.0, 0.45);
    expect_silence(got[2]);
    expect_silence(got[3]);

    // Moved to the second device, the deck plays on there.
    engine::AudioConfig config;
    config.output = OUT2;
    ASSERT_TRUE(engine->reconfigure(config));
    EXPECT_EQ(engine->status, fmt::format("quenzo_out2 1-2 · {} Hz", probe_->rate()));
    got = record();
    expect_silence(got[0]);
    expect_sine(got[2], 1000.0, 0.45);
    expect_sine(got[3], 1000.0, 0.45);
    EXPECT_EQ(engine->streams.front()->underflows(), 0u);

    // A one-channel device gets the mono sum.
    config.output = "ALSA:quenzo_out1";  // playback 3
    ASSERT_TRUE(engine->reconfigure(config));
    EXPECT_EQ(engine->channels, 1u);
    got = record();
    expect_sine(got[2], 1000.0, 0.45);
    expect_silence(got[3]);
}

// A first start on a four-channel default output whose headphone routing is refused: the
// engine plays again on the configuration that worked, and the deck is heard on channels 1-2.
TEST_F(EngineOnDevices, FailedFirstStartRoutingStillPlaysTheMaster) {
    test_support::TempDir home;
    testing_support::SavedEnv saved_home("HOME");
    testing_support::SavedEnv saved_config("XDG_CONFIG_HOME");
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    support::RefusingHost refusing(platform::portaudio_host(), 2, platform::DeviceId::parse(OUT4));
    app_test::Frames frames;
    auto app = app::App::create(frames.context, refusing, std::nullopt);
    ASSERT_TRUE(app->engine) << app->engine_error.value_or("");
    EXPECT_EQ(refusing.output_builds(), 3u) << "start, refused routing, the working one again";
    EXPECT_EQ(app->engine->status, fmt::format("quenzo_out4 1-2 · {} Hz", probe_->rate()));
    app->engine->send(engine::Cmd::Volume{0, 1.0f});
    play_a(*app->engine);
    auto got = record();
    expect_sine(got[0], 1000.0, 0.45);
    expect_sine(got[1], 1000.0, 0.45);
    expect_silence(got[2]);
}

TEST_F(EngineOnDevices, MasterAndHeadphonesOnPairsOfTheFourChannelDevice) {
    struct Case {
        std::size_t master_pair;
        std::size_t cue_pair;
        const char* status;
    };
    for (auto c : {Case{1, 0, "quenzo_out4 3-4 · casque 1-2"}, Case{0, 1, "quenzo_out4 1-2 · casque 3-4"}}) {
        SCOPED_TRACE(c.status);
        engine::AudioConfig config;
        config.output = OUT4;
        config.output_pair = c.master_pair;
        config.cue = "";
        config.cue_pair = c.cue_pair;
        auto engine = engine::Engine::start(config);
        ASSERT_TRUE(engine) << engine.error();
        EXPECT_EQ(engine->status, fmt::format("{} · {} Hz", c.status, probe_->rate()));
        EXPECT_EQ(engine->channels, 4u);
        play_a(*engine);
        cue_b(*engine);
        auto got = record();
        const std::size_t m = 2 * c.master_pair;
        const std::size_t h = 2 * c.cue_pair;
        expect_sine(got[m], 1000.0, 0.45);
        expect_sine(got[m + 1], 1000.0, 0.45);
        expect_sine(got[h], 500.0, 0.4);
        expect_sine(got[h + 1], 500.0, 0.4);
    }
}

TEST_F(EngineOnDevices, HeadphonesOnASecondDeviceThroughTheRing) {
    engine::AudioConfig config;
    config.cue = OUT2;
    auto engine = engine::Engine::start(config);
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(engine->status, fmt::format("default 1-2 · casque : quenzo_out2 1-2 · {} Hz", probe_->rate()));
    EXPECT_EQ(engine->streams.size(), 2u);
    play_a(*engine);
    cue_b(*engine);
    auto got = record();
    expect_sine(got[0], 1000.0, 0.45);
    expect_sine(got[1], 1000.0, 0.45);
    expect_sine(got[2], 500.0, 0.4);
    expect_sine(got[3], 500.0, 0.4);
}

TEST_F(EngineOnDevices, InputReachesTheMasterWhenAsked) {
    probe_->feed_sine(0, 700.0f, 0.5f);
    probe_->feed_sine(1, 300.0f, 0.25f);
    engine::AudioConfig config;
    config.output = OUT4;
    config.input = IN2;
    config.input_stereo = true;
    auto engine = engine::Engine::start(config);
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(engine->status, fmt::format("quenzo_out4 1-2 · entrée : quenzo_in2 1-2 · {} Hz", probe_->rate()));
    // The input stream's JACK ports appear once it runs, late on a busy machine: follow both.
    int followed = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         followed < 2 && std::chrono::steady_clock::now() < deadline;) {
        followed += probe_->follow_capture();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GE(followed, 2) << "the input stream's ports never appeared";
    auto off = record();
    expect_silence(off[0]);
    expect_silence(off[1]);

    engine->send(engine::Cmd::Input{true, 1.0f});
    auto got = record();
    expect_sine(got[0], 700.0, 0.45);  // × master 0.9
    expect_sine(got[1], 300.0, 0.225);
    EXPECT_GT(engine::load_level(*engine->input_level), 0.2f);
}

}  // namespace
