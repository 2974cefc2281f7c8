// The sound window of a running Quenzo on the virtual devices of scripts/test: routings chosen with
// the pointer are heard on the JACK ports, saved, found again by the next start, and a device that
// has gone leaves the engine playing on the saved routing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/audio_config_settings.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "engine/device_rules.h"
#include "platform/audio/portaudio_host.h"
#include "support/virtual_devices_fixture.h"
#include "ui/sound_window_driver.h"

namespace {

using engine::Cmd;

constexpr const char* OUT4 = "ALSA:quenzo_out4";  // playback 1-4

// A ten-second sine, the same on both sides.
std::shared_ptr<const analysis::TrackAudio> sine(double frequency, float amplitude, std::uint32_t rate) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->frames = 10 * rate;
    track->rate = rate;
    track->samples.resize(2 * track->frames);
    for (std::size_t k = 0; k < track->frames; ++k) {
        const float x = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * k / rate));
        track->samples[2 * k] = x;
        track->samples[2 * k + 1] = x;
    }
    return track;
}

class SoundWindowOnDevices : public support::VirtualDevicesFixture {
protected:
    void create() {
        app = app::App::create(frames.context, platform::portaudio_host(), std::nullopt);
        ASSERT_TRUE(app->engine) << app->engine_error.value_or("");
    }

    void frame() { frames.frame(*app); }

    // Deck A (1 kHz) in the master, deck B (500 Hz) in the headphones only.
    void play_both() {
        const std::uint32_t rate = app->engine->rate;
        app->send(Cmd::Load{0, sine(1000.0, 0.5f, rate)});
        app->send(Cmd::Load{1, sine(500.0, 0.5f, rate)});
        app->send(Cmd::Pfl{1, true});
        app->send(Cmd::CueMix{0.0f});
        app->send(Cmd::Play{0, true});
        app->send(Cmd::Play{1, true});
    }

    // The master (0.5 × the deck fader's gain 0.85² × master 0.9) on ports `master`, the headphones
    // (0.5 × cue volume 0.8) on ports `cue`.
    void expect_heard(std::size_t master, std::size_t cue) {
        frame();
        const auto got = record();
        for (std::size_t side : {0, 1}) {
            expect_sine(got[master + side], 1000.0, 0.5 * 0.85 * 0.85 * 0.9);
            expect_sine(got[cue + side], 500.0, 0.5 * 0.8);
        }
    }

    void expect_sine(const std::vector<float>& got, double frequency, double amplitude) {
        EXPECT_NEAR(support::rms(got), amplitude / std::sqrt(2.0), amplitude * 0.05);
        EXPECT_NEAR(support::zero_crossing_frequency(got, probe_->rate()), frequency, frequency * 0.02);
    }

    // The entry of the output list for `id`.
    std::string output_entry(const std::string& id) {
        for (const engine::DeviceInfo& d : app->audio_window_state->outputs) {
            if (d.id == id) return fmt::format("{} ({} canaux)", d.name, d.channels);
        }
        ADD_FAILURE() << id << " is not listed";
        return id;
    }

    testing_support::OwnHome home_;  // HOME and the settings' folder
    app_test::Frames frames;
    std::unique_ptr<app::App> app;
    ui_test::SoundWindowDriver window{[this] { frame(); }};
};

TEST_F(SoundWindowOnDevices, MasterOnChannels3And4WithHeadphonesOn1And2IsHeardSavedAndKept) {
    create();
    EXPECT_FALSE(app::audio_config_load(app->settings)) << "a 2-channel system output saves nothing at start";
    play_both();

    app::open_sound_window(*app);
    window.frame();
    window.frame();
    window.choose("Sortie du système", output_entry(OUT4));
    window.choose("canaux 1-2", "canaux 3-4");
    window.choose("Pas de casque", "Même carte que le master");
    window.click_button("Appliquer");
    ASSERT_FALSE(app->audio_window_state) << (app->audio_window_state && app->audio_window_state->error
                                                  ? *app->audio_window_state->error
                                                  : "the window stays open");
    engine::AudioConfig expected;
    expected.output = OUT4;
    expected.output_pair = 1;
    expected.cue = "";
    expected.cue_pair = 0;
    EXPECT_EQ(app->engine->config, expected);
    EXPECT_EQ(app->engine->status, fmt::format("quenzo_out4 3-4 · casque 1-2 · {} Hz", probe_->rate()));
    expect_heard(2, 0);

    const std::string settings(app->settings.text());
    EXPECT_EQ(settings,
              "son_sortie=ALSA:quenzo_out4\nson_paire=1\ncasque=meme\ncasque_paire=0\nentree=aucune\n"
              "entree_canal=0\nentree_stereo=0");

    // The next start plays on the same routing.
    app.reset();
    create();
    EXPECT_EQ(app->engine->config, expected);
    play_both();
    expect_heard(2, 0);
}

TEST_F(SoundWindowOnDevices, ADeviceThatHasGoneShowsTheErrorAndTheSavedRoutingPlaysOn) {
    engine::AudioConfig saved;
    saved.output = OUT4;
    saved.output_pair = 1;
    saved.cue = "";
    saved.cue_pair = 0;
    {
        // The settings an earlier run saved.
        auto settings = config::Settings::open(config::settings_path());
        app::audio_config_save(settings, saved);
    }
    create();
    ASSERT_EQ(app->engine->config, saved);
    play_both();
    expect_heard(2, 0);

    // The window still names a device that is no longer there.
    app::open_sound_window(*app);
    app->audio_window_state->config.output = "ALSA:quenzo_gone";
    window.frame();
    window.frame();
    EXPECT_TRUE(window.find(app::ABSENT_DEVICE));
    window.click_button("Appliquer");
    ASSERT_TRUE(app->audio_window_state);
    EXPECT_EQ(app->audio_window_state->error, std::string(engine::texts::OUTPUT_GONE));
    EXPECT_TRUE(window.find(engine::texts::OUTPUT_GONE)) << "shown in the window";
    EXPECT_EQ(app->engine->config, saved);
    expect_heard(2, 0);
    EXPECT_EQ(app::audio_config_load(app->settings), saved);
}

}  // namespace
