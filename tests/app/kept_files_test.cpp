// The settings and the MIDI map are held by the App and written by threads of their own: no action
// that changes them waits for the disk, a close waits for the last change and says so in the
// window, and the files hold the last change once the App has ended.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/audio_config_settings.h"
#include "app/closing.h"
#include "app/configuration.h"
#include "app/geq_settings.h"
#include "app/midi_mapping.h"
#include "app/midi_steps.h"
#include "config/settings_keys.h"
#include "config/temp_home.h"
#include "midi/map.h"
#include "platform/channels/channel.h"
#include "support/drawn_text.h"
#include "support/held_disk.h"
#include "ui/panels.h"
#include "ui/status_line.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using midi::Action;

constexpr const char* MAP_TEXT = "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\n";

// Whether the last frame drew `text` as one label of the status line.
bool status_shows(std::string_view text) {
    const ImGuiWindow* status = ImGui::FindWindowByName(app::STATUS_PANEL);
    if (status == nullptr) return false;
    return test_support::find_text(test_support::drawn_texts(*status->DrawList), text) != nullptr;
}

class KeptFiles : public testing_support::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        app_test::open_kept_files(*app);
        auto [tx, rx] = platform::channel<midi::Bytes>();
        controller = std::move(tx);
        app->midi.incoming = std::move(rx);
        fs::create_directories(home / "Musique");
        write_bytes(home / "a.quenzo", std::string("# Quenzo — configuration\n[reglages]\nfondu=6\nenregistrement=mp3\n"
                                                   "[midi]\n") + MAP_TEXT);
        write_bytes(home / "a.quenzo-midi", MAP_TEXT);
    }

    app_test::Frames frames;
    std::unique_ptr<app::App> app = std::make_unique<app::App>();
    platform::Sender<midi::Bytes> controller;
};

TEST_F(KeptFiles, NoActionWaitsForTheDiskAndTheCloseWaitsForItsLastChange) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* waits;  // what the close says it waits for
    };
    const Case cases[] = {
        {"a graphic-EQ band on a MIDI knob, at rest",
         [&] {
             app::midi_dispatch(*app, frames.context, Action(Action::Geq, 0, 3), midi::Absolute{0.8f});
             app::geq_save(*app, frames.context, app->decks[0].geq_knob_last + app::GEQ_KNOB_REST);
         },
         "écriture des réglages"},
        {"a graphic EQ released by the pointer",
         [&] {
             app->decks[1].geq_gains[2] = 4;
             app->decks[1].geq_dirty = true;
             app::geq_save(*app, frames.context, std::chrono::steady_clock::now());
         },
         "écriture des réglages"},
        {"the sound window applied",
         [&] {
             engine::AudioConfig config;
             config.output_pair = 1;
             app::audio_config_save(app->settings, config);
         },
         "écriture des réglages"},
        {"a music folder opened", [&] { app->open_folder(home / "Musique", {}); }, "écriture des réglages"},
        {"the crossfade", [&] { app->settings.write(config::KEY_FONDU, "10"); }, "écriture des réglages"},
        {"the recordings folder",
         [&] { app->settings.write_path(config::KEY_DOSSIER_ENREGISTREMENTS, home / "Sets"); },
         "écriture des réglages"},
        {"a MIDI control learned",
         [&] {
             app->midi.learn = Action(Action::Sync, 1);
             (void)controller.send(midi::Bytes{0x91, 40, 127});
             app::midi_input(*app, frames.context);
         },
         "écriture du mapping MIDI"},
        {"a MIDI control forgotten", [&] { app->midi.forget(Action(Action::Play, 0)); }, "écriture du mapping MIDI"},
        {"a mapping opened", [&] { app::open_mapping(*app, home / "a.quenzo-midi"); }, "écriture du mapping MIDI"},
        // Last: it connects the MIDI ports again, on a channel of their own.
        {"a configuration opened", [&] { app::open_configuration(*app, home / "a.quenzo", frames.context); },
         "écriture des réglages, écriture du mapping MIDI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::HeldDisk disk;
        auto acted = std::async(std::launch::async, c.act);
        const bool returned = acted.wait_for(10s) == std::future_status::ready;
        if (!returned) disk.release();
        ASSERT_TRUE(returned) << "the action waited for the disk";
        ASSERT_TRUE(disk.reached(10s)) << "its file goes to the disk meanwhile";
        EXPECT_FALSE(app->may_close()) << "its file is not on the disk yet";
        EXPECT_EQ(app::close_wait_text(*app), std::string("Fermeture en attente : ") + c.waits + "…");
        disk.release();
        app_test::wait_written(*app);
        EXPECT_TRUE(app->may_close());
        EXPECT_EQ(app::close_wait_text(*app), std::nullopt) << "nothing left to wait for";
        app->close_asked = false;
    }
    // The last change of each file is on the disk once the App has ended.
    const std::string settings(app->settings.text());
    const std::string map = app->midi.to_text();
    app.reset();
    EXPECT_EQ(read_bytes(settings_file()), settings);
    EXPECT_EQ(read_bytes(settings_dir() / "midi.tsv"), map);
}

// The window drawn while a close is held back tells the DJ what it waits for, in the status line.
TEST_F(KeptFiles, TheStatusLineSaysWhatAHeldBackCloseWaitsFor) {
    support::HeldDisk disk;
    app->settings.write(config::KEY_FONDU, "3");
    ASSERT_TRUE(disk.reached(10s));
    const std::string said = "Fermeture en attente : écriture des réglages…";
    frames.frame(*app);
    frames.frame(*app);
    EXPECT_FALSE(status_shows(said)) << "no close asked yet";
    ASSERT_FALSE(app->may_close());
    frames.frame(*app);
    EXPECT_TRUE(status_shows(said));
    disk.release();
    app->settings.wait_idle();
    frames.frame(*app);
    EXPECT_FALSE(status_shows(said)) << "nothing left to wait for";
}

}  // namespace
