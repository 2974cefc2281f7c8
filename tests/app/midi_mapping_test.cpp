// Mapping files saved and opened: the text written, the map replaced, and what the status line
// says when a file cannot be written or read.

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/midi_mapping.h"
#include "app/unreadable_files.h"
#include "config/temp_home.h"
#include "midi/midi_fixture.h"
#include "support/fake_dialogs.h"
#include "theme/headless_ui.h"

namespace {

namespace fs = std::filesystem;
using midi::Action;
using midi::Binding;

// Fixture for the mapping tests, built on TempHome, which supplies the temporary home, its
// settings folder and the byte read and write helpers. folder() is the mappings folder under that
// home; some tests create it themselves before saving into it.
class MidiMapping : public testing_support::TempHome {
protected:
    fs::path folder() const { return home / "mappings"; }
};

// The source map has a duplicated Play(0) line and a Jog line with offset 1, so the equality check
// on the reopened map covers duplicates and offsets. The receiving App starts with a different map
// and a lit lamp, so the test can tell that the map was replaced rather than merged.
TEST_F(MidiMapping, ASavedMappingOpensAsTheSameMapAndRewritesTheRunningOne) {
    app::App from;
    // Each line holds action, kind, channel, number and offset, separated by tabs, in the order
    // named by the header row in the next test.
    from.midi.map = midi::parse_map("Jog(1)\t176\t2\t16\t1\nPlay(0)\t144\t0\t11\t0\nPlay(0)\t144\t0\t12\t0\n");
    fs::create_directories(folder());
    const fs::path file = folder() / "Mon contrôleur.quenzo-midi";
    app::save_mapping(from, file);
    // The status is checked only after app_test::exports_written has run for this App.
    app_test::exports_written(from);
    EXPECT_EQ(from.status, "Mapping MIDI enregistré : " + file.string());
    EXPECT_EQ(read_bytes(file), from.midi.to_text());
    // The folder holds only the saved file, so the save leaves no other file beside it.
    EXPECT_EQ(test_support::names_in(folder()), std::set<std::string>{"Mon contrôleur.quenzo-midi"});

    app::App to;
    // Gives this App its settings files, so the map it ends up running is also written to midi.tsv
    // in the settings folder, which is checked at the end.
    app_test::open_kept_files(to);
    to.midi.map = midi::parse_map("Crossfader\t176\t0\t7\t0\n");
    // Marks the note-11 lamp on channel 0 as lit. Opening a mapping must empty this table so that
    // every lamp is sent again.
    to.midi.leds[Binding{Binding::NOTE, 0, 11, false}] = true;
    app::open_mapping(to, file);
    // The count is 3 because each line of the file is counted, including the duplicated Play(0).
    EXPECT_EQ(to.status, "Mapping MIDI ouvert : 3 commandes");
    EXPECT_EQ(to.midi.map, from.midi.map) << "the opened file replaces the map, duplicates and offsets kept";
    EXPECT_TRUE(to.midi.leds.empty()) << "every lamp is sent again";
    // The test waits for the pending save to finish before it compares midi.tsv with the opened
    // map's text.
    to.midi.wait_saved();
    EXPECT_EQ(read_bytes(settings_dir() / "midi.tsv"), from.midi.to_text());
}

// The file holds only a header row and a Play(2) line, and the test expects neither to be taken as
// a binding. The map is therefore emptied, with a count of 0, rather than left holding Crossfader.
TEST_F(MidiMapping, AFileWithNoValidLineEmptiesTheMap) {
    const fs::path file = folder() / "vide.quenzo-midi";
    write_bytes(file, "Action\tKind\tChannel\tNumber\tOffset\nPlay(2)\t144\t0\t11\t0\n");
    app::App app;
    app.midi.map = midi::parse_map("Crossfader\t176\t0\t7\t0\n");
    app::open_mapping(app, file);
    EXPECT_EQ(app.status, "Mapping MIDI ouvert : 0 commandes");
    EXPECT_TRUE(app.midi.map.empty());
}

// The running map's own file could not be read at start: an opened mapping runs but is not kept,
// and the status says so rather than only that it opened.
TEST_F(MidiMapping, AMappingOpenedOverAnUnreadableMapFileSaysItIsNotKept) {
    const fs::path file = folder() / "un.quenzo-midi";
    write_bytes(file, "Play(0)\t144\t0\t11\t0\n");
    // midi.tsv holds a single byte that is not text, so the Midi opened on it next starts with a
    // map file it could not read.
    write_bytes(settings_dir() / "midi.tsv", "\xff");
    app::App app;
    // MidiApi::None is chosen so that no device is opened for this test.
    app.midi = midi::Midi::open(platform::Repainter(), settings_dir() / "midi.tsv", platform::MidiApi::None);
    app::open_mapping(app, file);
    EXPECT_EQ(app.status, std::string("Mapping MIDI ouvert : 1 commandes ; ") + app::MIDI_UNREADABLE);
    EXPECT_EQ(app.midi.map.size(), 1u);
    app.midi.wait_saved();
    // The unreadable midi.tsv keeps its byte: the opened mapping runs but is not written over that
    // file.
    EXPECT_EQ(read_bytes(settings_dir() / "midi.tsv"), "\xff");
}

// Covers three failures: a missing file, a folder carrying the mapping extension, and a file whose
// comment line is not UTF-8. In every case the status ends with the path in parentheses and the
// map stays equal to its copy. The latin1 file's first line is a valid binding, yet none of it is
// taken.
TEST_F(MidiMapping, AFileThatCannotBeReadLeavesTheMap) {
    write_bytes(folder() / "latin1.quenzo-midi", "Play(0)\t144\t0\t11\t0\n# contr\xf4leur\n");
    fs::create_directories(folder() / "dossier.quenzo-midi");
    const struct {
        const char* name;
        const char* status;
    } cases[] = {
        {"absent.quenzo-midi", "Mapping illisible : fichier introuvable ("},
        {"dossier.quenzo-midi", "Mapping illisible : lecture impossible ("},
        {"latin1.quenzo-midi", "Mapping illisible : ce n'est pas un texte UTF-8 ("},
    };
    for (const auto& c : cases) {
        app::App app;
        app.midi.map = midi::parse_map("Crossfader\t176\t0\t7\t0\n");
        const midi::Map before = app.midi.map;
        app::open_mapping(app, folder() / c.name);
        EXPECT_EQ(app.status, std::string(c.status) + (folder() / c.name).string() + ")") << c.name;
        EXPECT_EQ(app.midi.map, before) << c.name;
    }
}

// Covers two failures: a path inside a folder that does not exist, and a path that is already a
// folder. The checks after the loop show that no folder is created, the existing one is left in
// place, and nothing else is written into mappings.
TEST_F(MidiMapping, AFailedSaveSaysWhyAndLeavesWhatWasThere) {
    fs::create_directories(folder() / "dossier.quenzo-midi");
    const struct {
        fs::path path;
        const char* status;
    } cases[] = {
        {home / "absent" / "a.quenzo-midi", "Mapping non enregistré : dossier introuvable"},
        {folder() / "dossier.quenzo-midi", "Mapping non enregistré : c'est un dossier"},
    };
    for (const auto& c : cases) {
        app::App app;
        app.midi.map = midi::parse_map("Crossfader\t176\t0\t7\t0\n");
        app::save_mapping(app, c.path);
        app_test::exports_written(app);
        EXPECT_EQ(app.status, c.status) << c.path;
    }
    EXPECT_FALSE(fs::exists(home / "absent")) << "no folder is made";
    EXPECT_TRUE(fs::is_directory(folder() / "dossier.quenzo-midi"));
    EXPECT_EQ(test_support::names_in(folder()), std::set<std::string>{"dossier.quenzo-midi"});
}

// The two menu buttons, clicked in headless frames, with dialogs that answer from a script.
class MappingButtons : public MidiMapping {
protected:
    // app.dialogs owns the FakeDialogs. The raw pointer kept here scripts answers and reads the
    // recorded requests, and it stays valid as long as app holds the fake.
    MappingButtons() {
        auto fake = std::make_unique<test_support::FakeDialogs>();
        dialogs = fake.get();
        app.dialogs = std::move(fake);
    }
    // Records click points 8 and 6 pixels inside the buttons. The first button starts at the
    // cursor position taken before midi_file_buttons draws. The open button is the last item
    // drawn, so its point comes from the last item rectangle.
    void frame() {
        ui.frame([&] {
            const ImVec2 start = ImGui::GetCursorScreenPos();
            save_at = ImVec2(start.x + 8, start.y + 6);
            app.midi_file_buttons();
            const ImVec2 last = ImGui::GetItemRectMin();
            open_at = ImVec2(last.x + 8, last.y + 6);
        });
    }
    // Moving, pressing and releasing happen in separate frames, because ImGui sees input changes
    // between frames and reports a click on release over the pressed item. The pointer is then
    // moved off every button so the next click starts from nothing hovered.
    void click(bool open) {
        frame();
        ui.move(open ? open_at : save_at);
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        ui.move(ImVec2(-100, -100));
    }

    test::HeadlessUi ui;
    app::App app;
    test_support::FakeDialogs* dialogs = nullptr;
    ImVec2 save_at;
    ImVec2 open_at;
};

// The port name is the suggested file name, and the dialog answer is scripted before the click
// that asks for it. The map is cleared before reopening, so the final equality proves the file
// supplied both commands.
TEST_F(MappingButtons, SaveProposesTheControllersNameAndOpenReplacesTheMap) {
    fs::create_directories(folder());
    const fs::path file = folder() / "Contrôleur test.quenzo-midi";
    app.midi.port_names = {"Contrôleur test"};
    app.midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t7\t0\n");
    dialogs->answer(file);
    click(false);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, test_support::FakeDialogs::Kind::Save);
    EXPECT_EQ(dialogs->asked[0].options.suggested_name, "Contrôleur test.quenzo-midi");
    ASSERT_TRUE(dialogs->asked[0].options.filter);
    EXPECT_EQ(dialogs->asked[0].options.filter->name, "Mapping MIDI Quenzo");
    EXPECT_EQ(dialogs->asked[0].options.filter->extensions, std::vector<std::string>{"quenzo-midi"});
    app_test::exports_written(app);
    EXPECT_EQ(app.status, "Mapping MIDI enregistré : " + file.string());
    EXPECT_EQ(read_bytes(file), app.midi.to_text());

    const midi::Map saved = app.midi.map;
    app.midi.map.clear();
    dialogs->answer(file);
    click(true);
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].kind, test_support::FakeDialogs::Kind::Open);
    EXPECT_EQ(dialogs->asked[1].options.filter->extensions, std::vector<std::string>{"quenzo-midi"});
    EXPECT_EQ(app.status, "Mapping MIDI ouvert : 2 commandes");
    EXPECT_EQ(app.midi.map, saved);
}

// No answer is scripted for the first two clicks, and the test expects both dialogs to count as
// cancelled: they are still recorded, but the status and the map stay unchanged. A scripted error
// becomes the status text itself.
TEST_F(MappingButtons, CancellingDoesNothingAndADialogThatFailsSaysWhy) {
    app.midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\n");
    const midi::Map before = app.midi.map;
    app.status = "avant";
    click(true);  // cancelled
    click(false);
    EXPECT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(app.status, "avant");
    EXPECT_EQ(app.midi.map, before);
    dialogs->answer(std::unexpected(std::string(platform::desktop::NO_DIALOG_PROGRAM)));
    click(true);
    EXPECT_EQ(app.status, platform::desktop::NO_DIALOG_PROGRAM);
    EXPECT_EQ(app.midi.map, before);
}

// Shows how the file name is built. Only the first port name is used, and a slash in it becomes a
// dash. With no port, or an empty first name, the name falls back to Mon contrôleur.
TEST(MappingFileName, NamesTheFirstControllerElseMonControleur) {
    test::FakeController none(false);
    EXPECT_EQ(app::mapping_file_name(none.midi), "Mon contrôleur.quenzo-midi");
    test::FakeController one;
    one.midi.port_names.push_back("Autre");
    EXPECT_EQ(app::mapping_file_name(one.midi), "Contrôleur test.quenzo-midi");
    one.midi.port_names = {"DJ/Control 1"};
    EXPECT_EQ(app::mapping_file_name(one.midi), "DJ-Control 1.quenzo-midi");
    one.midi.port_names = {""};
    EXPECT_EQ(app::mapping_file_name(one.midi), "Mon contrôleur.quenzo-midi");
}

}  // namespace
