/*
 * Tests the recorder's group in the top bar: the clock text and its blink, the right-to-left
 * layout, what the strip's buttons do while idle or recording, and the format pop-up that saves
 * the format and the recordings folder. The fixture gives each test its own temporary home, reads
 * the App's settings from that home's file, and registers one drawing callback that every
 * rig.frame() runs. The group is drawn into a strip WIDTH by 40 pixels. Effects on disk are
 * checked through written(), which waits for pending settings writes before reading the file.
 */
#include "ui/rec_controls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/rec_dir.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "support/fake_audio_host.h"
#include "support/fake_dialogs.h"
#include "theme/palette.h"
#include "ui/layout.h"
#include "ui/panel_rig.h"

namespace {

using namespace std::chrono_literals;

TEST(RecClock, MinutesWithoutBoundAndTwoDigitSeconds) {
    struct Case {
        double seconds;
        const char* text;
        bool lit;
    };
    // Worked cases: 75.5 s shows "1:15" lit and 75.7 s shows it unlit, so the light follows the
    // fraction of the second (0.59 lit, 0.6 unlit). 3600 s gives "60:00" because minutes never
    // roll into hours, and a negative time shows as "0:00", lit.
    for (const Case& c : {Case{0, "0:00", true}, Case{0.59, "0:00", true}, Case{0.6, "0:00", false},
                          Case{59.99, "0:59", false}, Case{75.5, "1:15", true}, Case{75.7, "1:15", false},
                          Case{3600, "60:00", true}, Case{-3, "0:00", true}}) {
        EXPECT_EQ(app::rec_clock(c.seconds), c.text) << c.seconds;
        EXPECT_EQ(app::rec_lit(c.seconds), c.lit) << c.seconds;
    }
}

// The recorder's group drawn as in the top bar: laid out leftwards from the right end of a strip.
class RecControls : public testing_support::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        // Settings are read before the first frame so the group draws from what the file holds.
        reopen();
        // The callback runs on every frame. The strip starts at the cursor, and the cursor is left
        // below it so the frame's content covers the strip's full 40-pixel height.
        rig.draw(WIDTH, [this] {
            const ImVec2 o = ImGui::GetCursorScreenPos();
            ui::RightToLeft tools(ImRect(o, ImVec2(o.x + WIDTH, o.y + 40)), 6);
            rig.app.rec_controls(tools);
            ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 40));
        });
    }

    // The App's settings read from the settings file as it is now, as at start-up.
    void reopen() { rig.app.settings = config::Settings::open(settings_file()); }
    // The settings file once every change handed over is written.
    std::optional<std::string> written() const {
        // Writes are handed over and may still be pending, so reading the file first would race
        // them.
        rig.app.settings.wait_idle();
        return read_bytes(settings_file());
    }

    // A recording that started `ago` before now; it has no writer.
    void recording_for(std::chrono::duration<double> ago) {
        // A default recording with no writer is enough for the group to draw its running state.
        rig.app.recording.emplace();
        // The cast is needed because steady_clock's duration is integral, while `ago` is in
        // fractional seconds.
        rig.app.recording->started =
            std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(ago);
    }

    // Every text drawn in the last frame, in every window (the pop-up is one of its own).
    std::vector<test_support::DrawnText> all_texts() const {
        std::vector<test_support::DrawnText> out;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            // Windows not drawn in the last frame, such as a pop-up shut earlier, keep stale draw
            // lists and are skipped.
            if (!window->Active) continue;
            for (auto& t : test_support::drawn_texts(*window->DrawList)) out.push_back(std::move(t));
        }
        return out;
    }
    std::optional<test_support::DrawnText> any(std::string_view text) const {
        const auto texts = all_texts();
        const auto* found = test_support::find_text(texts, text);
        if (found == nullptr) return std::nullopt;
        return *found;
    }

    // The format pop-up, opened from the combo box.
    void open_format_popup() {
        // The first frame lays out the combo box so its label has bounds to click.
        rig.frame();
        rig.click(rig.text(recorder::label(rig.app.rec_format)).bounds.GetCenter());
        // The pop-up shows from the frame after the click, at its size from the frame after that.
        rig.frame();
        rig.frame();
    }

    static constexpr float WIDTH = 700;
    ui_test::PanelRig rig;
};

TEST_F(RecControls, IdleButtonAtTheRightEndThenTheStripLeftwards) {
    rig.frame();
    const auto rec = rig.text("REC");
    EXPECT_EQ(rec.colour, theme::TEXT) << "unlit";
    const float right = rig.origin().x + WIDTH;
    // The REC label must end within the last REC_BUTTON_WIDTH pixels of the strip.
    EXPECT_GT(rec.bounds.Max.x, right - app::REC_BUTTON_WIDTH);
    std::vector<float> xs;
    for (const char* text : {"REC", "MIDI", "LEARN", "SON…", "WAV 44,1 kHz"}) xs.push_back(rig.text(text).bounds.Min.x);
    // Read in reverse, the left edges must rise, so each listed item sits left of the one before
    // it.
    EXPECT_TRUE(std::is_sorted(xs.rbegin(), xs.rend())) << "right to left in that order";
    // All on the strip's vertical middle.
    for (const char* text : {"REC", "MIDI", "LEARN", "SON…", "WAV 44,1 kHz"}) {
        // 20 is half the strip's 40-pixel height, with 2 pixels of slack for text metrics.
        EXPECT_NEAR(rig.text(text).bounds.GetCenter().y, rig.origin().y + 20, 2) << text;
    }
}

TEST_F(RecControls, RunningClockBlinksInStepWithTheSeconds) {
    struct Case {
        double ago;
        const char* clock;
        bool lit;
    };
    // These times match the rec_clock cases: 75.3 s falls in the lit part of the second and 75.8 s
    // in the unlit part.
    for (const Case& c : {Case{75.3, "1:15", true}, Case{75.8, "1:15", false}, Case{3600.2, "60:00", true}}) {
        recording_for(std::chrono::duration<double>(c.ago));
        rig.frame();
        const auto clock = rig.text(c.clock);
        EXPECT_EQ(clock.colour, c.lit ? theme::WHITE : theme::TEXT) << c.ago;
        const float right = rig.origin().x + WIDTH;
        const ImRect button(ImVec2(right - app::REC_BUTTON_WIDTH, rig.origin().y), ImVec2(right, rig.origin().y + 40));
        // The accent fill inside the button area is present only on lit frames.
        EXPECT_EQ(rig.ui.bounds(theme::ACCENT, button).GetWidth() > 0, c.lit) << c.ago;
        // While recording, the clock takes the place of the REC label.
        EXPECT_FALSE(rig.shows("REC"));
    }
}

TEST_F(RecControls, WithoutEngineTheButtonDoesNothing) {
    rig.frame();
    rig.click(rig.text("REC").bounds.GetCenter());
    // Without an engine the click neither starts a recording nor leaves a message.
    EXPECT_FALSE(rig.app.recording);
    EXPECT_FALSE(rig.app.rec_message);
}

TEST_F(RecControls, TheStripActsWhileIdle) {
    fake::FakeHost host;
    // Carte only has output ranges and Micro only input ranges, so each list should get exactly
    // one device.
    host.add(std::make_shared<fake::FakeDevice>(
        "Carte", std::vector{platform::ConfigRange{2, 44100, 48000, platform::SampleFormat::F32}}));
    host.add(std::make_shared<fake::FakeDevice>(
        "Micro", std::vector<platform::ConfigRange>{},
        std::vector{platform::ConfigRange{1, 44100, 48000, platform::SampleFormat::F32}}));
    rig.with_engine();
    rig.engine().host = &host;
    // A pair other than the default shows whether the window starts from a copy of the engine's
    // configuration.
    rig.engine().config.output_pair = 1;
    rig.frame();

    rig.click(rig.text("MIDI").bounds.GetCenter());
    EXPECT_TRUE(rig.app.midi_window_open);
    // A learn target is set before each toggle to check that switching either way clears it.
    rig.app.midi.learn = midi::Action(midi::Action::Volume, 1);
    rig.click(rig.text("LEARN").bounds.GetCenter());
    EXPECT_TRUE(rig.app.learn_mode);
    EXPECT_FALSE(rig.app.midi.learn) << "switching learn mode forgets the target";
    rig.app.midi.learn = midi::Action(midi::Action::Volume, 1);
    rig.click(rig.text("LEARN").bounds.GetCenter());
    EXPECT_FALSE(rig.app.learn_mode);
    EXPECT_FALSE(rig.app.midi.learn);

    rig.click(rig.text("SON…").bounds.GetCenter());
    ASSERT_TRUE(rig.app.audio_window_state);
    EXPECT_EQ(rig.app.audio_window_state->config.output_pair, 1u) << "a copy of the engine's configuration";
    ASSERT_EQ(rig.app.audio_window_state->outputs.size(), 1u);
    EXPECT_EQ(rig.app.audio_window_state->outputs[0].name, "Carte");
    ASSERT_EQ(rig.app.audio_window_state->inputs.size(), 1u);
    EXPECT_FALSE(rig.app.audio_window_state->error);
    // Open already: the edits stay.
    rig.app.audio_window_state->config.output_pair = 3;
    rig.click(rig.text("SON…").bounds.GetCenter());
    EXPECT_EQ(rig.app.audio_window_state->config.output_pair, 3u);
}

TEST_F(RecControls, TheMidiButtonShowsAConnectedController) {
    rig.frame();
    EXPECT_TRUE(rig.shows("MIDI"));
    EXPECT_FALSE(rig.shows("MIDI ●"));
    rig.app.midi.port_names = {"Contrôleur"};
    rig.frame();
    EXPECT_TRUE(rig.shows("MIDI ●"));
    rig.click(rig.text("MIDI ●").bounds.GetCenter());
    EXPECT_TRUE(rig.app.midi_window_open);
}

TEST_F(RecControls, SoundSettingsWithoutEngineStartFromTheDefault) {
    rig.frame();
    rig.click(rig.text("SON…").bounds.GetCenter());
    ASSERT_TRUE(rig.app.audio_window_state);
    EXPECT_EQ(rig.app.audio_window_state->config, engine::AudioConfig{});
}

TEST_F(RecControls, WhileRecordingTheStripDoesNotReact) {
    recording_for(10s);
    rig.frame();
    // Each control is clicked in turn, and none may open its window, mode or pop-up.
    for (const char* text : {"MIDI", "LEARN", "SON…", "WAV 44,1 kHz"}) rig.click(rig.text(text).bounds.GetCenter());
    EXPECT_FALSE(rig.app.midi_window_open);
    EXPECT_FALSE(rig.app.learn_mode);
    EXPECT_FALSE(rig.app.audio_window_state);
    EXPECT_FALSE(any("WAV 48 kHz")) << "the format pop-up stays shut";
}

TEST_F(RecControls, ChoosingAFormatWritesItOnceAndTheSameOneNothing) {
    open_format_popup();
    ASSERT_TRUE(any("WAV 48 kHz"));
    rig.click(any("WAV 48 kHz")->bounds.GetCenter());
    EXPECT_EQ(rig.app.rec_format, recorder::Format::Wav48);
    // Choosing a new format writes exactly this one line.
    EXPECT_EQ(written(), "enregistrement=wav48");
    // The file is overwritten by hand, so any later rewrite would show up as a change.
    write_bytes(settings_file(), "marque=1");
    rig.frame();
    EXPECT_EQ(written(), "marque=1") << "written once, not every frame";

    // With the file gone, any write at all would bring it back.
    std::filesystem::remove(settings_file());
    open_format_popup();
    rig.click(any("WAV 48 kHz")->bounds.GetCenter());
    EXPECT_FALSE(written()) << "the format already chosen";
}

TEST_F(RecControls, ThePopupShowsTheFolderAndFallsBackWhenItGoes) {
    const auto mine = home / "Mixes";
    std::filesystem::create_directories(mine);
    // The saved folder must exist, or the pop-up would show the default instead.
    write_bytes(settings_file(), "dossier_enregistrements=" + mine.string() + "\n");
    reopen();
    open_format_popup();
    const auto shown = any("Dossier : " + mine.string());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->colour, theme::WEAK);

    std::filesystem::remove(mine);
    // Two frames let the pop-up redraw after the folder is removed.
    rig.frame();
    rig.frame();
    EXPECT_TRUE(any("Dossier : " + (home / "Music" / "Quenzo").string())) << "the default folder";

    // Opening it makes it; the file manager is not started here (nothing on the PATH).
    testing_support::SavedEnv path("PATH");
    ::setenv("PATH", (home / "vide").c_str(), 1);
    // PATH points at a folder that does not exist, so no file manager is found, yet the click
    // still creates the default folder.
    rig.click(any(app::OPEN_FOLDER)->bounds.GetCenter());
    EXPECT_TRUE(std::filesystem::is_directory(home / "Music" / "Quenzo"));
}

TEST_F(RecControls, ChangingTheFolderKeepsTheChosenOneAndACancelNothing) {
    auto dialogs = std::make_unique<test_support::FakeDialogs>();
    auto& fake = *dialogs;
    rig.app.dialogs = std::move(dialogs);
    const auto mine = home / "Mixes été";
    std::filesystem::create_directories(mine);
    // The fake hands this path to the next folder question.
    fake.answer(std::optional<std::filesystem::path>(mine));
    open_format_popup();
    rig.click(any(app::CHANGE_FOLDER)->bounds.GetCenter());
    ASSERT_EQ(fake.asked.size(), 1u);
    EXPECT_EQ(fake.asked[0].kind, test_support::FakeDialogs::Kind::Folder);
    // The dialog starts in the folder in use, here the default under the temporary home.
    EXPECT_EQ(fake.asked[0].options.folder, home / "Music" / "Quenzo") << "it opens in the current folder";
    EXPECT_EQ(written(), "dossier_enregistrements=" + mine.string());
    rig.frame();
    ASSERT_TRUE(any("Dossier : " + mine.string())) << "the pop-up shows the new folder";

    // Cancelled: nothing changes. No dialog program: the reason shows in the status.
    rig.click(any(app::CHANGE_FOLDER)->bounds.GetCenter());
    fake.answer(std::unexpected(std::string(platform::desktop::NO_DIALOG_PROGRAM)));
    rig.click(any(app::CHANGE_FOLDER)->bounds.GetCenter());
    // Three questions were asked: the accepted change, the cancel and the failed one. Neither of
    // the last two touches the saved folder.
    EXPECT_EQ(fake.asked.size(), 3u);
    EXPECT_EQ(written(), "dossier_enregistrements=" + mine.string());
    EXPECT_EQ(rig.app.status, platform::desktop::NO_DIALOG_PROGRAM);
}

// A recordings folder of any name is used again: the next start records into the very folder chosen.
TEST_F(RecControls, AChosenFolderOfAnyNameIsTheOneRecordedInto) {
    auto dialogs = std::make_unique<test_support::FakeDialogs>();
    auto& fake = *dialogs;
    rig.app.dialogs = std::move(dialogs);
    open_format_popup();
    // These names hold a raw escaped byte, a real newline and a backslash before n, each of which
    // a line-based settings file has to carry through unchanged.
    for (const char* name : {"Mixes caf\xe9", "Mixes\nsoir", "Mixes \\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        const auto mine = home / name;
        std::filesystem::create_directories(mine);
        fake.answer(std::optional<std::filesystem::path>(mine));
        rig.click(any(app::CHANGE_FOLDER)->bounds.GetCenter());
        // The folder is checked both in memory and after reopening the file, which stands for the
        // next start.
        EXPECT_EQ(app::rec_dir(rig.app.settings), mine);
        rig.app.settings.wait_idle();
        EXPECT_EQ(app::rec_dir(config::Settings::open(settings_file())), mine) << "at the next start";
    }
}

}  // namespace
