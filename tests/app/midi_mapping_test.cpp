// Mapping files saved and opened: the text written, the map replaced, and what the status line
// says when a file cannot be written or read.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/midi_mapping.h"
#include "config/temp_home.h"
#include "midi/midi_fixture.h"

namespace {

namespace fs = std::filesystem;
using midi::Action;
using midi::Binding;

class MidiMapping : public testing_support::TempHome {
protected:
    fs::path folder() const { return home / "mappings"; }
};

TEST_F(MidiMapping, ASavedMappingOpensAsTheSameMapAndRewritesTheRunningOne) {
    app::App from;
    from.midi.map = midi::parse_map("Jog(1)\t176\t2\t16\t1\nPlay(0)\t144\t0\t11\t0\nPlay(0)\t144\t0\t12\t0\n");
    fs::create_directories(folder());
    const fs::path file = folder() / "Mon contrôleur.quenzo-midi";
    app::save_mapping(from, file);
    EXPECT_EQ(from.status, "Mapping MIDI enregistré : " + file.string());
    EXPECT_EQ(read_bytes(file), from.midi.to_text());
    EXPECT_FALSE(fs::exists(folder() / "Mon contrôleur.quenzo-midi.tmp"));

    app::App to;
    to.midi.file = settings_dir() / "midi.tsv";
    to.midi.map = midi::parse_map("Crossfader\t176\t0\t7\t0\n");
    to.midi.leds[Binding{Binding::NOTE, 0, 11, false}] = true;
    app::open_mapping(to, file);
    EXPECT_EQ(to.status, "Mapping MIDI ouvert : 3 commandes");
    EXPECT_EQ(to.midi.map, from.midi.map) << "the opened file replaces the map, duplicates and offsets kept";
    EXPECT_TRUE(to.midi.leds.empty()) << "every lamp is sent again";
    EXPECT_EQ(read_bytes(*to.midi.file), from.midi.to_text());
}

TEST_F(MidiMapping, AFileWithNoValidLineEmptiesTheMap) {
    const fs::path file = folder() / "vide.quenzo-midi";
    write_bytes(file, "Action\tKind\tChannel\tNumber\tOffset\nPlay(2)\t144\t0\t11\t0\n");
    app::App app;
    app.midi.map = midi::parse_map("Crossfader\t176\t0\t7\t0\n");
    app::open_mapping(app, file);
    EXPECT_EQ(app.status, "Mapping MIDI ouvert : 0 commandes");
    EXPECT_TRUE(app.midi.map.empty());
}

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
        EXPECT_EQ(app.status, c.status) << c.path;
    }
    EXPECT_FALSE(fs::exists(home / "absent")) << "no folder is made";
    EXPECT_TRUE(fs::is_directory(folder() / "dossier.quenzo-midi"));
    EXPECT_FALSE(fs::exists(folder() / "dossier.quenzo-midi.tmp"));
}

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
