// The settings and the MIDI map are held by the App and written by threads of their own, as are
// the configuration and mapping files saved from the menus: no action waits for the disk, a close
// waits for the last write and says so in the window, a write that failed meanwhile keeps the
// window open to say so, and the files hold the last change once the App has ended.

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
#include "support/file_size_limit.h"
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

// Whether the last frame drew `text` in the library panel, which shows App::status (wrapped over
// as many lines as it takes).
bool library_shows(std::string_view text) {
    const ImGuiWindow* library = ImGui::FindWindowByName(app::LIBRARY_PANEL);
    if (library == nullptr) return false;
    std::string drawn;
    for (const auto& t : test_support::drawn_texts(*library->DrawList)) drawn += t.text;
    return drawn.find(test_support::squeezed(text)) != std::string::npos;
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
        {"a configuration saved", [&] { app::save_configuration(*app, home / "b.quenzo"); },
         "écriture de la configuration"},
        {"a mapping saved", [&] { app::save_mapping(*app, home / "b.quenzo-midi"); }, "écriture du fichier de mapping"},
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

// A save from the menus is said when its write has ended, in a later frame.
TEST_F(KeptFiles, ASaveFromTheMenusIsSaidWhenWritten) {
    const fs::path file = home / "b.quenzo";
    {
        support::HeldDisk disk;
        auto saved = std::async(std::launch::async, [&] { app::save_configuration(*app, file); });
        const bool returned = saved.wait_for(10s) == std::future_status::ready;
        if (!returned) disk.release();
        ASSERT_TRUE(returned) << "the save waited for the disk";
        ASSERT_TRUE(disk.reached(10s));
        frames.frame(*app);
        EXPECT_EQ(app->status, "Enregistrement de la configuration : " + file.string() + "…");
    }
    app->exports.wait_idle();
    frames.frame(*app);
    EXPECT_EQ(app->status, "Configuration enregistrée : " + file.string());
    EXPECT_TRUE(library_shows(app->status));
}

// A write that failed, and that the DJ may not have seen, keeps the window open when it is asked to
// close, and the status line says which and why; a new request closes it.
TEST_F(KeptFiles, AFailedWriteIsSaidBeforeTheWindowCloses) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* said;
    };
    const Case cases[] = {
        {"the settings", [&] { app->settings.write(config::KEY_FONDU, "10"); }, "reglages.txt non enregistré : disque plein"},
        {"midi.tsv", [&] { app->midi.forget(Action(Action::Play, 0)); }, "midi.tsv non enregistré : disque plein"},
        {"a configuration", [&] { app::save_configuration(*app, home / "b.quenzo"); },
         "Configuration non enregistrée : disque plein"},
        {"a mapping", [&] { app::save_mapping(*app, home / "b.quenzo-midi"); }, "Mapping non enregistré : disque plein"},
    };
    app->midi.set_text(MAP_TEXT);
    app_test::wait_written(*app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const test_support::FileSizeLimit full(4);
            ASSERT_TRUE(full.ok());
            c.act();
            app_test::wait_written(*app);
        }
        // The close is asked before any frame could say it.
        EXPECT_FALSE(app->may_close());
        EXPECT_TRUE(app->close_given_up()) << "the close is given up, not held back";
        const std::string said = std::string("Fermeture annulée — ") + c.said +
                                 " — fermer à nouveau pour quitter quand même";
        EXPECT_EQ(app->status, said);
        frames.frame(*app);
        EXPECT_TRUE(library_shows(said));
        EXPECT_EQ(app::close_wait_text(*app), std::nullopt);
        EXPECT_TRUE(app->may_close()) << "asked again, it closes";
        EXPECT_FALSE(app->close_given_up());
        app->close_asked = false;
    }
}

// A write that fails while the close waits for another is said once everything has ended.
TEST_F(KeptFiles, AWriteThatFailsWhileTheCloseWaitsIsSaid) {
    app->midi.set_text(MAP_TEXT);
    app_test::wait_written(*app);
    support::HeldDisk disk;
    app->midi.forget(Action(Action::Play, 0));
    ASSERT_TRUE(disk.reached(10s));
    ASSERT_FALSE(app->may_close());
    ASSERT_FALSE(app->close_given_up());
    {
        const test_support::FileSizeLimit full(4);
        ASSERT_TRUE(full.ok());
        app->settings.write(config::KEY_FONDU, "10");
        app->settings.wait_idle();
    }
    frames.frame(*app);
    EXPECT_EQ(app->status, "reglages.txt non enregistré : disque plein") << "said at once";
    EXPECT_FALSE(app->may_close());
    EXPECT_FALSE(app->close_given_up()) << "the map is still being written";
    disk.release();
    app_test::wait_written(*app);
    EXPECT_FALSE(app->may_close());
    EXPECT_TRUE(app->close_given_up());
    EXPECT_EQ(app->status, "Fermeture annulée — reglages.txt non enregistré : disque plein — fermer à nouveau pour "
                           "quitter quand même");
    EXPECT_TRUE(app->may_close());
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
