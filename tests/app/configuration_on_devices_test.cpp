// Opening a configuration from the CONFIG menu on the virtual devices of scripts/test, with deck A
// playing and the master recording: the file's routing (master on channels 3-4) is written to the
// settings but the running routing stays, so what is heard stays on channels 1-2 without a break and
// the recording runs on and reads back whole; once the recording is stopped, opening the same file
// moves what is heard to channels 3-4.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "analysis/analysis.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/audio_config_settings.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "engine/engine_fixture.h"
#include "platform/audio/portaudio_host.h"
#include "support/drawn_text.h"
#include "support/fake_dialogs.h"
#include "support/virtual_devices_fixture.h"
#include "ui/panels.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::Cmd;

constexpr double TONE = 1000;  // Hz, deck A
// Deck A's sine (0.5) through the deck fader's gain 0.85² and the master 0.9: the amplitude heard.
constexpr double HEARD = 0.5 * 0.85 * 0.85 * 0.9;
// A stretch this long below half the level heard is a break in the sound: reopening the same
// routing silences the ports for 20 to 30 ms, moving it for about 600 ms; a loaded machine gives none.
constexpr double BREAK_SECS = 0.01;

// Ten seconds of a sine of `amplitude`, the same on both sides.
engine_test::TrackRef sine(double frequency, float amplitude, std::uint32_t rate) {
    return engine_test::make_track(10 * rate, rate, [=](std::size_t k) {
        const float x = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * k / rate));
        return std::pair{x, x};
    });
}

// The longest run of `samples` (one channel, `step` apart in the buffer) whose 5 ms blocks stay
// below half the sine amplitude `amplitude`, in seconds.
double longest_break(std::span<const float> samples, std::size_t step, double rate, double amplitude) {
    const auto block = static_cast<std::size_t>(rate * 0.005);
    const double floor = 0.5 * amplitude / std::sqrt(2.0);
    std::size_t run = 0, longest = 0;
    for (std::size_t start = 0; start + block <= samples.size() / step; start += block) {
        double sum = 0;
        for (std::size_t k = start; k < start + block; ++k) sum += double{samples[k * step]} * samples[k * step];
        run = std::sqrt(sum / static_cast<double>(block)) < floor ? run + block : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / rate;
}

class ConfigurationOnDevices : public support::VirtualDevicesFixture {
protected:
    double record_capacity_secs() const override { return 2; }

    // A configuration file written by the program's export from a settings file that routes the
    // master to channels 3-4 of the 4-channel device; the settings file is then removed, so the
    // program starts as on a fresh HOME.
    fs::path write_configuration() {
        config::Settings settings;
        app::audio_config_save(settings, moved);
        const fs::path file = home_.path() / "Scène B.quenzo";
        const auto written = config::write_text_file(file, config::export_text(settings.text(), ""));
        EXPECT_TRUE(written) << written.error();
        fs::remove(*config::settings_path());
        return file;
    }

    // One frame at about 60 Hz, the pointer at `pointer` and pressed when `down`.
    void frame(ImVec2 pointer = ImVec2(-100, -100), bool down = false) {
        ImGui::GetIO().MousePos = pointer;
        ImGui::GetIO().MouseDown[0] = down;
        frames.frame(*app);
        std::this_thread::sleep_for(16ms);
    }

    void frames_for(std::chrono::duration<double> time) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < time) frame();
    }

    void click(ImVec2 at) {
        frame(at);
        frame(at, true);
        frame(at, false);
        frame();
    }

    // A click on the first text starting with `prefix` in the active window named `window` or, with
    // none, in the open popup.
    void click_text(std::string_view prefix, const char* window = nullptr) {
        const ImGuiWindow* found = nullptr;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (!w->Active) continue;
            if (window ? std::string_view(w->Name) == window : (w->Flags & ImGuiWindowFlags_Popup) != 0) found = w;
        }
        ASSERT_NE(found, nullptr) << (window ? window : "no popup open");
        for (const auto& text : test_support::drawn_texts(*found->DrawList)) {
            if (!text.text.starts_with(test_support::squeezed(prefix))) continue;
            click(text.bounds.GetCenter());
            return;
        }
        FAIL() << "no \"" << prefix << "\" in " << found->Name;
    }

    // CONFIG, then "Ouvrir une configuration…", the dialog answering `file`.
    void open_from_menu(const fs::path& file) {
        dialogs->answer(file);
        frame();
        click_text("CONFIG", app::HEADER_PANEL);
        click_text("Ouvrir une configuration");
        EXPECT_EQ(app->status, "Configuration ouverte (0 commandes MIDI) : " + file.string());
    }

    // What the devices play for `seconds` while `during` runs frames, from a moment after it starts.
    support::JackProbe::Recording heard_while(double seconds, const std::function<void()>& during) {
        auto recorded = std::async(std::launch::async, [&] {
            return probe_->record(static_cast<std::size_t>(seconds * probe_->rate()));
        });
        during();
        while (recorded.wait_for(0ms) != std::future_status::ready) frame();
        auto got = recorded.get();
        EXPECT_TRUE(got) << "the JACK probe recorded nothing in time";
        return got.value_or(support::JackProbe::Recording{});
    }

    // Deck A's sine at its level on ports `on` and `on + 1` without a break, silence on the other pair.
    void expect_heard_on(const support::JackProbe::Recording& got, std::size_t on) {
        for (std::size_t port = 0; port < support::JackProbe::PLAYBACK_PORTS; ++port) {
            SCOPED_TRACE("playback_" + std::to_string(port + 1));
            if (port / 2 == on / 2) {
                EXPECT_NEAR(support::rms(got[port]), HEARD / std::sqrt(2.0), HEARD * 0.05);
                EXPECT_NEAR(support::zero_crossing_frequency(got[port], probe_->rate()), TONE, TONE * 0.02);
                const double broke = longest_break(got[port], 1, probe_->rate(), HEARD);
                std::printf("playback_%zu : coupure la plus longue %.1f ms\n", port + 1, broke * 1000);
                EXPECT_LT(broke, BREAK_SECS) << "the sound broke off";
            } else {
                EXPECT_LT(support::rms(got[port]), 0.01) << "silent";
            }
        }
    }

    engine::AudioConfig moved = [] {
        engine::AudioConfig config;
        config.output = "ALSA:quenzo_out4";
        config.output_pair = 1;
        return config;
    }();
    testing_support::OwnHome home_;  // HOME and the settings' folder
    app_test::Frames frames;
    std::unique_ptr<app::App> app;
    test_support::FakeDialogs* dialogs = nullptr;
};

TEST_F(ConfigurationOnDevices, WhileRecordingTheRoutingStaysAndTheRecordingRunsOnOnceStoppedItMoves) {
    const fs::path file = write_configuration();
    app = app::App::create(frames.context, platform::portaudio_host(), std::nullopt);
    ASSERT_TRUE(app->engine) << app->engine_error.value_or("");
    auto fake = std::make_unique<test_support::FakeDialogs>();
    dialogs = fake.get();
    app->dialogs = std::move(fake);
    const engine::AudioConfig started = app->engine->config;
    ASSERT_FALSE(started.output) << "the system's default output, on playback 1-2";
    app->send(Cmd::Load{0, sine(TONE, 0.5f, app->engine->rate)});
    app->send(Cmd::Play{0, true});
    frames_for(300ms);

    frame();
    click_text("REC", app::HEADER_PANEL);
    ASSERT_TRUE(app->recording) << "REC started a recording";
    const fs::path recorded = app->recording->path;
    const auto rec_started = std::chrono::steady_clock::now();

    const auto during = heard_while(1.5, [&] {
        frames_for(500ms);
        open_from_menu(file);
    });
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, test_support::FakeDialogs::Kind::Open);
    EXPECT_EQ(app::audio_config_load(app->settings), moved) << "the settings take the file's routing";
    app->settings.wait_idle();
    EXPECT_EQ(app::audio_config_load(config::Settings::open(config::settings_path())), moved)
        << "and keep it for the next start";
    EXPECT_EQ(app->engine->config, started) << "the running routing stays";
    ASSERT_TRUE(app->recording) << "the recording runs on";
    {
        SCOPED_TRACE("opened while recording");
        expect_heard_on(during, 0);
    }

    frames_for(500ms);
    frame();
    click_text("0:0", app::HEADER_PANEL);
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - rec_started).count();
    ASSERT_FALSE(app->recording) << "the clock's click stopped it";
    ASSERT_TRUE(app->rec_message);
    ASSERT_EQ(app->rec_message->path, recorded) << app->rec_message->text;

    auto loaded = analysis::load_with(recorded, analysis::Known{});
    ASSERT_TRUE(loaded) << loaded.error();
    const analysis::TrackAudio& audio = *loaded->audio;
    const double secs = static_cast<double>(audio.frames) / audio.rate;
    std::printf("enregistrement : %.3f s pour %.3f s entre les clics\n", secs, ran);
    EXPECT_NEAR(secs, ran, 0.25) << "as long as the recording ran";
    // Whole: the sine all through, past the few milliseconds before the recorder met the master.
    ASSERT_GT(audio.frames, audio.rate / 10);
    const std::span<const float> body(audio.samples.data() + audio.rate / 100 * 2, (audio.frames - audio.rate / 50) * 2);
    for (std::size_t side : {0, 1}) {
        const double broke = longest_break(body.subspan(side), 2, audio.rate, HEARD);
        std::printf("fichier, côté %zu : coupure la plus longue %.1f ms\n", side, broke * 1000);
        EXPECT_LT(broke, BREAK_SECS) << "a break in the file";
        std::vector<float> channel(body.size() / 2);
        for (std::size_t k = 0; k < channel.size(); ++k) channel[k] = body[2 * k + side];
        EXPECT_NEAR(support::rms(channel), HEARD / std::sqrt(2.0), HEARD * 0.05) << "the level heard";
    }

    // Nothing records now: the same file moves what is heard.
    open_from_menu(file);
    EXPECT_EQ(app->engine->config, moved);
    {
        SCOPED_TRACE("opened after the recording");
        expect_heard_on(record(0.5), 2);
    }
}

}  // namespace
