// Configuration files from the CONFIG menu: a set-up saved and opened again on a fresh HOME, files
// that are refused without touching anything, what is re-applied (and the sound routing kept while
// recording), and the menu itself clicked in headless frames.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "analysis/fixtures.h"
#include "app/app.h"
#include "app/configuration.h"
#include "app/geq_settings.h"
#include "app/unreadable_files.h"
#include "app_fixture.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "midi/map.h"
#include "support/drawn_text.h"
#include "support/fake_audio_host.h"
#include "support/fake_dialogs.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"
#include "ui/layout.h"

namespace {

namespace fs = std::filesystem;

// Three tab-separated lines, so three bindings: this is where the "3 commandes MIDI" in the
// statuses and the size of 3 checked below come from. Tests compare maps through midi::parse_map
// of this text rather than through the text itself.
constexpr const char* MAP_TEXT = "Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t7\t0\nJog(1)\t176\t2\t16\t1\n";

// Each test runs against the temporary HOME that TempHome gives, and the paths below hang off it.
// The Exports folder is created only by the tests that need it.
class Configuration : public testing_support::TempHome {
protected:
    // The App keeps its MIDI map here, next to the settings file. The tests compare it byte for
    // byte with MAP_TEXT or with a snapshot.
    fs::path midi_tsv() const { return settings_dir() / "midi.tsv"; }
    fs::path exports() const { return home / "Exports"; }

    // The set-up as the program itself writes it: sound routing, the recording folder and format,
    // the MIDI pitch direction, the crossfade, both graphic EQs, then the music folder opened last.
    // The MIDI map is saved to midi.tsv.
    void write_setup(app::App& app) {
        // The kept files are opened before any write, so the settings and map below go to the
        // files under this HOME.
        app_test::open_kept_files(app);
        app.settings.write("son_sortie", "");
        app.settings.write("son_paire", "1");
        app.settings.write("casque", "meme");
        app.settings.write("casque_paire", "1");
        app.settings.write("entree", "aucune");
        app.settings.write("entree_canal", "0");
        app.settings.write("entree_stereo", "0");
        // The two trailing spaces in the folder name are checked later to survive the round trip
        // through the configuration file.
        app.settings.write("dossier_enregistrements", (home / "Mes enregistrements  ").string());
        app.settings.write("midi_pitch", "haut_plus");
        app.settings.write("enregistrement", "mp3");
        app.settings.write("fondu", "3");
        // All 16 bands start at 0 dB. Deck A gets 1.5, -2 and 12 in bands 0, 1 and 15 with its EQ
        // off. Deck B reuses the array after band 0 becomes -12, so it holds -12, -2, 0…, 12 with
        // its EQ on. The assertions on geq_on and geq_gains trace back to these values.
        std::array<float, 16> gains{};
        gains[0] = 1.5f;
        gains[1] = -2.0f;
        gains[15] = 12.0f;
        app.settings.write("egaliseur_a", app::geq_setting(false, gains));
        gains[0] = -12.0f;
        app.settings.write("egaliseur_b", app::geq_setting(true, gains));
        // A non-ASCII folder name, so the music source path must round-trip as UTF-8.
        const fs::path music = home / "Musique é";
        fs::create_directories(music);
        // One short stereo WAV, so the scan has a file to find and ends quickly.
        fixtures::write_wav16(music / "un.wav", 44100, 2, fixtures::stereo_tones(44100, 0.2));
        // Opening the folder starts a background scan: library_rx stays set until the loader has
        // finished.
        app.open_folder(music, {});
        // The map is set last, after every settings write, and it is what midi.tsv ends up
        // holding.
        app.midi.set_text(MAP_TEXT);
    }

    // Runs App frames for the tests and owns the platform context that open_configuration needs.
    app_test::Frames frames;
};

TEST_F(Configuration, ASavedConfigurationOpenedOnAFreshHomeGivesBackTheSameFilesAndAppliesThem) {
    // The name has a space in it, and it appears verbatim in the status message.
    const fs::path file = exports() / "Ma configuration.quenzo";
    fs::create_directories(exports());
    std::string settings_before, map_before;
    {
        app::App from;
        write_setup(from);
        // The music folder's scan writes its cache into the settings folder, which goes below:
        // the scan has ended first.
        for (int i = 0; i < 3000 && from.library_rx; ++i) {
            frames.frame(from);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(from.library_rx) << "the scan of the music folder never ended";
        // Waits for pending writes so the snapshots below are what is on disk, not an earlier
        // state.
        app_test::wait_written(from);
        // value_or("") turns a missing file into an empty snapshot. The ASSERT on the map guards
        // against comparing empty with empty later.
        settings_before = read_bytes(settings_file()).value_or("");
        map_before = read_bytes(midi_tsv()).value_or("");
        ASSERT_NE(map_before, "");
        app::save_configuration(from, file);
        // Saving completes asynchronously: the status and the file are checked only after the
        // export has been written.
        app_test::exports_written(from);
        EXPECT_EQ(from.status, "Configuration enregistrée : " + file.string());
    }
    const std::string text = read_bytes(file).value_or("");
    // The header must be the first line of the file; the blank-line case in the next test is
    // refused for this reason.
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Quenzo — configuration");
    // An empty value is still written as a key= line, so son_sortie left empty comes back empty
    // and not absent.
    EXPECT_NE(text.find("[reglages]\nson_sortie=\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Mes enregistrements  \n"), std::string::npos) << "trailing spaces kept";
    // The [midi] section holds the map text verbatim, tabs included.
    EXPECT_NE(text.find("[midi]\nPlay(0)\t144\t0\t11\t0\n"), std::string::npos) << text;

    // A fresh HOME: no settings folder at all, and an App whose map and settings differ.
    fs::remove_all(home / ".config");
    app::App to;
    app_test::open_kept_files(to);
    // A different map and deck gains, so that replacement (and not merging) is visible in the
    // checks that follow.
    to.midi.map = midi::parse_map("Cue(1)\t144\t1\t40\t0\n");
    to.decks[0].geq_gains.fill(4.0f);
    app::open_configuration(to, file, frames.context);

    // The count is the number of bindings in the file's [midi] section: three lines of MAP_TEXT.
    EXPECT_EQ(to.status, "Configuration ouverte (3 commandes MIDI) : " + file.string());
    app_test::wait_written(to);
    // The files written on import are byte-identical to those the first App had, which proves the
    // round trip.
    EXPECT_EQ(read_bytes(settings_file()), settings_before);
    EXPECT_EQ(read_bytes(midi_tsv()), map_before);
    EXPECT_EQ(to.midi.map, midi::parse_map(MAP_TEXT));
    EXPECT_EQ(to.midi.file, midi_tsv());
    // The saved midi_pitch value haut_plus is applied as pitch_up_faster.
    EXPECT_TRUE(to.pitch_up_faster);
    EXPECT_EQ(to.rec_format, recorder::Format::Mp3);
    EXPECT_EQ(to.fade_secs, 3.0f);
    EXPECT_FALSE(to.decks[0].geq_on);
    EXPECT_EQ(to.decks[0].geq_gains[0], 1.5f);
    EXPECT_EQ(to.decks[0].geq_gains[1], -2.0f);
    // Band 2 was 4.0 on this deck before the import; the file's 0 replaces it.
    EXPECT_EQ(to.decks[0].geq_gains[2], 0.0f) << "the file's gains replace the deck's";
    EXPECT_EQ(to.decks[1].geq_gains[0], -12.0f);
    EXPECT_TRUE(to.decks[1].geq_on);
    // No library was open, so the saved folder source is opened and scanned.
    EXPECT_TRUE(to.scan_progress) << "the saved music folder is being scanned";
}

TEST_F(Configuration, AFileThatIsNotAConfigurationChangesNothing) {
    {
        // A first App leaves a known settings file and midi.tsv behind, and they are snapshotted
        // below. Every refused file must leave those bytes as they are.
        app::App setup;
        write_setup(setup);
    }
    const auto settings_before = read_bytes(settings_file());
    const auto map_before = read_bytes(midi_tsv());
    ASSERT_TRUE(settings_before && map_before);

    // A folder with a configuration's name: reading it fails with the system's reason.
    fs::create_directories(exports() / "dossier.quenzo");
    // Only a later line breaks UTF-8. The refusal therefore covers the whole text, not just the
    // header.
    write_bytes(exports() / "latin1.quenzo", "# Quenzo \xe2\x80\x94 configuration\n[reglages]\nfondu=3\n# contr\xf4leur\n");
    // The explicit length of 16 keeps the embedded NUL bytes, which a plain char* constructor
    // would cut off at the first NUL.
    write_bytes(exports() / "binaire.quenzo", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // A valid header with nothing under it is refused for holding neither settings nor a map.
    write_bytes(exports() / "entete.quenzo", "# Quenzo — configuration\n");
    // The header on the second line, after a blank one, is not recognised as a configuration.
    write_bytes(exports() / "blanc.quenzo", "\n# Quenzo — configuration\n[reglages]\nfondu=3\n");
    {
        // 50 MB: a sparse file, so that the test writes nothing of that size.
        const int fd = ::open((exports() / "enorme.quenzo").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate extends the empty file to 50 MiB without writing data. The size check must
        // refuse it before its content is read.
        ASSERT_EQ(::ftruncate(fd, 50 * 1024 * 1024), 0);
        ::close(fd);
    }
    // A regular file used as a parent folder, so the path below it cannot be opened and the system
    // gives its own reason.
    write_bytes(home / "fichier", "x");
    // When reason is nullptr, the message comes from the system: only the prefix and a non-empty
    // remainder are checked.
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {exports() / "latin1.quenzo", "ce n'est pas un texte UTF-8"},
        {exports() / "binaire.quenzo", "ce n'est pas un texte UTF-8"},
        {exports() / "enorme.quenzo", "fichier trop volumineux pour une configuration"},
        {exports() / "entete.quenzo", "le fichier ne contient ni réglages ni mapping MIDI"},
        {exports() / "blanc.quenzo", "ce n'est pas un fichier de configuration Quenzo"},
        {exports() / "dossier.quenzo", nullptr},
        {exports() / "absent.quenzo", nullptr},
        {home / "fichier" / "sous.quenzo", nullptr},
    };
    for (const auto& c : cases) {
        app::App app;
        app_test::open_kept_files(app);
        // A value different from the setup's 3 s, so any re-applied setting would show here.
        app.fade_secs = 1.0f;
        app::open_configuration(app, c.path, frames.context);
        app_test::wait_written(app);
        const std::string prefix = "Configuration illisible : ";
        ASSERT_EQ(app.status.substr(0, prefix.size()), prefix) << c.path;
        if (c.reason) {
            EXPECT_EQ(app.status, prefix + c.reason) << c.path;
        } else {
            EXPECT_GT(app.status.size(), prefix.size()) << "the system's reason: " << c.path;
        }
        // Each refused file leaves the settings file, midi.tsv and the in-memory map as they were,
        // and starts no scan.
        EXPECT_EQ(read_bytes(settings_file()), settings_before) << c.path;
        EXPECT_EQ(read_bytes(midi_tsv()), map_before) << c.path;
        EXPECT_EQ(app.midi.map, midi::parse_map(MAP_TEXT)) << c.path;
        EXPECT_EQ(app.fade_secs, 1.0f) << "nothing re-applied: " << c.path;
        EXPECT_FALSE(app.scan_progress) << c.path;
    }
}

TEST_F(Configuration, AFileWithoutMidiSectionEmptiesTheMapAndAMissingMusicFolderKeepsTheLibrary) {
    const fs::path file = exports() / "sans midi.quenzo";
    // Text after the header's "configuration" is accepted. There is no [reglages] line, so
    // settings lines may come first. "[MIDI]" in capitals is not the map section, and the music
    // folder does not exist.
    write_bytes(file, "# Quenzo — configuration (autre machine)\nfondu=2.5\n[MIDI]\nsource=dossier\ndossier=" +
                          (home / "absent").string() + "\n");
    app::App app;
    app_test::open_kept_files(app);
    app.midi.set_text(MAP_TEXT);
    app.library.emplace();
    app::open_configuration(app, file, frames.context);
    app_test::wait_written(app);
    // With no [midi] section, the import counts 0 bindings and clears the map instead of keeping
    // the old one.
    EXPECT_EQ(app.status, "Configuration ouverte (0 commandes MIDI) : " + file.string());
    EXPECT_TRUE(app.midi.map.empty());
    // midi.tsv is rewritten with the text of an empty map.
    EXPECT_EQ(read_bytes(midi_tsv()), midi::map_text({}));
    EXPECT_EQ(app.fade_secs, 2.5f);
    // Everything after the header goes to the settings file as it stands, including the
    // capitalised section line.
    EXPECT_EQ(read_bytes(settings_file()), "fondu=2.5\n[MIDI]\nsource=dossier\ndossier=" + (home / "absent").string() + "\n")
        << "a section name in capitals is a settings line";
    // The saved folder is missing, so the library that was open is kept and no scan starts.
    EXPECT_TRUE(app.library) << "the current library stays";
    EXPECT_FALSE(app.scan_progress);
}

// A file the App keeps could not be read at start-up: the imported settings and map run but are
// not kept over it, and the status says so rather than only that the configuration opened.
TEST_F(Configuration, AConfigurationOpenedOverAnUnreadableFileSaysWhatIsNotKept) {
    const fs::path file = exports() / "a.quenzo";
    write_bytes(file, std::string("# Quenzo — configuration\n[reglages]\nfondu=3\n[midi]\n") + MAP_TEXT);
    // Each case names which kept file is made unreadable and the suffix the status must end with.
    struct Case {
        const char* name;
        bool settings_unreadable, map_unreadable;
        std::string says;
    };
    // With both unreadable, the settings notice comes before the MIDI one, each after " ; ".
    const Case cases[] = {
        {"midi.tsv", false, true, std::string(" ; ") + app::MIDI_UNREADABLE},
        {"reglages.txt", true, false, std::string(" ; ") + app::SETTINGS_UNREADABLE},
        {"both", true, true, std::string(" ; ") + app::SETTINGS_UNREADABLE + " ; " + app::MIDI_UNREADABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty settings folder and builds only the files it needs.
        fs::remove_all(settings_dir());
        if (c.settings_unreadable) {
            fs::create_directories(settings_file());  // a folder in the file's place cannot be read
            // A file inside the folder lets the test check that the folder's contents survive the
            // import.
            write_bytes(settings_file() / "garde", "fondu=6\n");
        } else {
            write_bytes(settings_file(), "fondu=6\n");
        }
        // A lone \xff byte makes the map unreadable, while an empty midi.tsv reads as an empty
        // map.
        write_bytes(midi_tsv(), c.map_unreadable ? "\xff" : "");
        app::App app;
        app_test::open_kept_files(app);
        app::open_configuration(app, file, frames.context);
        // The status and the in-memory values are checked before wait_written: the import applies
        // them at once.
        EXPECT_EQ(app.status, "Configuration ouverte (3 commandes MIDI) : " + file.string() + c.says);
        EXPECT_EQ(app.midi.map.size(), 3u);
        EXPECT_EQ(app.fade_secs, 3.0f);
        app_test::wait_written(app);
        if (c.settings_unreadable) {
            // The unreadable settings path is not overwritten: the file inside the folder still
            // holds fondu=6.
            EXPECT_EQ(read_bytes(settings_file() / "garde"), "fondu=6\n");
        } else {
            // A readable settings file is replaced entirely, so fondu=6 becomes the file's
            // fondu=3.
            EXPECT_EQ(read_bytes(settings_file()), "fondu=3\n");
        }
        // An unreadable map file keeps its bytes, while a readable one takes the imported
        // MAP_TEXT.
        EXPECT_EQ(read_bytes(midi_tsv()), c.map_unreadable ? "\xff" : MAP_TEXT);
    }
}

// Saved with a file the App keeps unreadable, a configuration would hold only this session's part
// of the set-up (defaults in place of every setting, or none of the bindings) and be taken for the
// whole one: nothing is written, and the status says why.
TEST_F(Configuration, NoConfigurationIsSavedFromAFileThatCouldNotBeRead) {
    const fs::path file = exports() / "Ma configuration.quenzo";
    struct Case {
        const char* name;
        bool settings_unreadable, map_unreadable;
        const char* says;
    };
    const Case cases[] = {
        {"reglages.txt", true, false, "Configuration non enregistrée : reglages.txt illisible"},
        {"midi.tsv", false, true, "Configuration non enregistrée : midi.tsv illisible"},
        {"both", true, true, "Configuration non enregistrée : reglages.txt et midi.tsv illisibles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are cleared each case, so a file left over from a previous case cannot
        // satisfy the final check.
        fs::remove_all(settings_dir());
        fs::remove_all(exports());
        fs::create_directories(exports());
        if (c.settings_unreadable) {
            fs::create_directories(settings_file());  // a folder in the file's place cannot be read
        } else {
            write_bytes(settings_file(), "fondu=6\n");
        }
        write_bytes(midi_tsv(), c.map_unreadable ? "\xff" : MAP_TEXT);
        app::App app;
        app_test::open_kept_files(app);
        // Even after a settings change in this session, an unreadable kept file still blocks the
        // save.
        app.settings.write("fondu", "3");
        app::save_configuration(app, file);
        app_test::exports_written(app);
        EXPECT_EQ(app.status, c.says);
        EXPECT_FALSE(fs::exists(file));
    }

    // A settings file that is not UTF-8 reads as no setting at all until the first change writes
    // it back repaired: saved before that change, the configuration would hold none of it.
    fs::remove_all(settings_dir());
    // One invalid byte in a value makes the whole settings file read as unreadable at start-up.
    write_bytes(settings_file(), "nom=\xff\nfondu=6\n");
    write_bytes(midi_tsv(), MAP_TEXT);
    app::App app;
    app_test::open_kept_files(app);
    app::save_configuration(app, file);
    app_test::exports_written(app);
    EXPECT_EQ(app.status, "Configuration non enregistrée : reglages.txt illisible");
    EXPECT_FALSE(fs::exists(file));
    // The first change writes the settings file back in a repaired form, and after that the save
    // succeeds.
    app.settings.write("fondu", "3");
    app::save_configuration(app, file);
    app_test::exports_written(app);
    EXPECT_TRUE(app.status.starts_with("Configuration enregistrée")) << app.status;
    const auto saved = config::read_text_file(file);
    ASSERT_TRUE(saved);
    // The bad value comes back as U+FFFD, and fondu holds this session's 3 rather than the file's
    // 6.
    EXPECT_NE(saved->find("nom=\uFFFD\nfondu=3"), std::string::npos) << *saved;
}

// Opening a configuration scans its music source again only when it is not the library already
// open: otherwise the scan's status would replace the import's at once.
TEST_F(Configuration, TheLibraryAlreadyOpenFromTheSameSourceIsNotOpenedAgain) {
    const fs::path music = home / "Musique";
    const fs::path other = home / "Autre";
    const fs::path xml = home / "Bibliothèque.xml";
    fs::create_directories(music);
    fs::create_directories(other);
    write_bytes(xml, "<plist/>");
    const fs::path file = exports() / "scène.quenzo";
    struct Case {
        const char* name;
        // Settings lines inserted into the file after fondu=2.
        std::string source;              // the settings lines naming the music source
        std::optional<fs::path> open;    // the source of the library in place
        bool loading;                    // a library is still being loaded
        bool reopened;
    };
    // Trailing "/", "//" and "/." on either side count as the same folder. A library file and its
    // own folder are different sources. A source that is still loading, or no library at all,
    // leads to the source being opened.
    const Case cases[] = {
        {"the same folder", "source=dossier\ndossier=" + music.string(), music, false, false},
        {"the same folder saved with a trailing /", "source=dossier\ndossier=" + music.string() + "/", music, false,
         false},
        {"the same folder open with a trailing /", "source=dossier\ndossier=" + music.string(), music / "", false,
         false},
        {"the same folder written …// and …/.", "source=dossier\ndossier=" + music.string() + "//",
         fs::path(music.string() + "/."), false, false},
        {"the same library file", "source=xml\nxml=" + xml.string(), xml, false, false},
        {"another folder", "source=dossier\ndossier=" + other.string(), music, false, true},
        {"the folder of the library file", "source=dossier\ndossier=" + home.string(), xml, false, true},
        {"the same folder while another source loads", "source=dossier\ndossier=" + music.string(), music, true, true},
        {"no library yet", "source=dossier\ndossier=" + music.string(), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten per case with that case's source lines, between fondu=2 and the
        // [midi] section.
        write_bytes(file, "# Quenzo — configuration\n[reglages]\nfondu=2\n" + c.source + "\n[midi]\n" + MAP_TEXT);
        app::App app;
        if (c.open) {
            // Only the library's source is set: the comparison is made on the source alone.
            app.library.emplace();
            app.library->source = *c.open;
        }
        // A pending loader stands for a source still being loaded.
        if (c.loading) app.library_rx.emplace();
        app::open_configuration(app, file, frames.context);
        EXPECT_EQ(app.status, "Configuration ouverte (3 commandes MIDI) : " + file.string());
        EXPECT_EQ(app.fade_secs, 2.0f) << "the rest of the file is applied";
        if (!c.reopened) {
            EXPECT_FALSE(app.library_rx) << "nothing is loaded again";
            EXPECT_FALSE(app.scan_progress);
            // When the source is not reopened, the import status stays as it is and the remaining
            // checks are skipped.
            continue;
        }
        ASSERT_TRUE(app.library_rx) << "the source is opened";
        // What the loader sends next replaces the library (a scan's first counts may already show).
        const bool scan = c.source.starts_with("source=dossier");
        EXPECT_EQ(static_cast<bool>(app.scan_progress), scan);
    }
}

TEST_F(Configuration, AFailedSaveSaysWhy) {
    fs::create_directories(exports() / "dossier.quenzo");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {exports() / "dossier.quenzo", "c'est un dossier"},
        {home / "absent" / "Ma configuration.quenzo", "dossier introuvable"},
    };
    for (const auto& c : cases) {
        app::App app;
        // No kept files are opened here, so the save fails only on its target path.
        app::save_configuration(app, c.path);
        app_test::exports_written(app);
        EXPECT_EQ(app.status, std::string("Configuration non enregistrée : ") + c.reason) << c.path;
        // is_regular_file and not exists: the folder case exists as a directory and must stay one.
        EXPECT_FALSE(fs::is_regular_file(c.path)) << c.path;
    }
    // No file is written inside the folder either.
    EXPECT_EQ(fs::directory_iterator(exports() / "dossier.quenzo"), fs::directory_iterator()) << "the folder stays empty";
    // No temporary or partial file is left next to the target in Exports.
    EXPECT_EQ(test_support::names_in(exports()), std::set<std::string>{"dossier.quenzo"});
}

// The sound routing of an import: applied at once when nothing records, kept while a recording
// runs (the file's routing then waits for the next start).
class ConfigurationSound : public Configuration {
protected:
    ConfigurationSound() {
        // Two fake devices, each offering one configuration range. Index 0 in host.list is "Carte"
        // and index 1 is "Autre", in the order they are added.
        for (const char* name : {"Carte", "Autre"}) {
            host.add(std::make_shared<fake::FakeDevice>(name, std::vector<platform::ConfigRange>{fake::range(2, 44100, 48000)}));
        }
        // With no output in the settings, the engine's stream opens on "Carte", device 0.
        host.default_output_name = "Carte";
    }
    // A configuration whose sound goes to the device "Autre".
    fs::path other_device_config() {
        const fs::path file = exports() / "autre.quenzo";
        // Routes sound to "Autre" and sets fondu=4. The empty [midi] section gives 0 bindings.
        write_bytes(file, "# Quenzo — configuration\n[reglages]\nson_sortie=Fake:Autre\nson_paire=0\ncasque=aucun\n"
                          "casque_paire=0\nentree=aucune\nentree_canal=0\nentree_stereo=0\nfondu=4\n[midi]\n");
        return file;
    }
    std::shared_ptr<fake::FakeDevice> device(std::size_t i) { return host.list[i]; }

    fake::FakeHost host;
};

TEST_F(ConfigurationSound, TheRoutingMovesWhenNothingRecordsAndStaysWhileRecording) {
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "not recording");
        // Each pass starts with no settings folder, so the App is created on the default output.
        fs::remove_all(home / ".config");
        auto app = app::App::create(frames.context, host, std::nullopt);
        ASSERT_TRUE(app->engine);
        ASSERT_EQ(app->engine->config.output, std::nullopt) << "the default output";
        // The stream count on "Autre" before the import, so the recording case can show that no
        // stream was added.
        const std::size_t other_streams = device(1)->streams.size();
        if (recording) {
            // Starts a recording on the stream running on "Carte".
            app->rec_toggle();
            ASSERT_TRUE(app->recording);
        }
        app::open_configuration(*app, other_device_config(), frames.context);
        EXPECT_EQ(app->status, "Configuration ouverte (0 commandes MIDI) : " + (exports() / "autre.quenzo").string());
        EXPECT_EQ(app->fade_secs, 4.0f) << "the rest is applied either way";
        // The settings take the file's routing in both cases, so the next start uses it.
        EXPECT_EQ(app->settings.read("son_sortie"), "Fake:Autre") << "the settings take the new routing";
        if (recording) {
            // While recording, the engine keeps the default output and its open stream, and the
            // recording goes on.
            EXPECT_EQ(app->engine->config.output, std::nullopt);
            EXPECT_EQ(device(1)->streams.size(), other_streams) << "no stream opened on the other device";
            ASSERT_NE(device(0)->last_stream(), nullptr) << "the running stream stays open";
            EXPECT_TRUE(app->recording);
        } else {
            // When nothing records, the engine moves to "Autre" and starts a stream there.
            EXPECT_EQ(app->engine->config.output, "Fake:Autre");
            ASSERT_NE(device(1)->last_stream(), nullptr);
            EXPECT_TRUE(device(1)->streams.back()->started);
        }
    }
}

// The menu in the top bar, clicked in headless frames, with dialogs that answer from a script.
class ConfigMenu : public Configuration {
protected:
    ConfigMenu() {
        // The App owns the fake dialogs. The raw pointer kept for scripting answers and reading
        // requests stays valid as long as the app member does.
        auto fake = std::make_unique<test_support::FakeDialogs>();
        dialogs = fake.get();
        app.dialogs = std::move(fake);
    }
    void frame() {
        ui.frame([&] {
            origin = ImGui::GetCursorScreenPos();
            // A 600 by 40 tool strip laid out right to left from the cursor. The CONFIG button's
            // rectangle is taken from the last item drawn.
            ui::RightToLeft tools(ImRect(origin, ImVec2(origin.x + 600, origin.y + 40)), 6);
            app.config_menu(tools, context);
            button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
        popup = nullptr;
        // The active popup window, if any, is the open menu; the last active one in the window
        // list is kept.
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if ((window->Flags & ImGuiWindowFlags_Popup) && window->Active) popup = window;
        }
    }
    void click(ImVec2 at) {
        ui.click(at, [&] { frame(); });
    }
    // A click on CONFIG, and the frame that shows the menu at its size.
    void open_menu() {
        frame();
        click(button.GetCenter());
        frame();
    }
    // The menu's texts; empty when it is closed.
    std::vector<test_support::DrawnText> menu_texts() {
        if (!popup) return {};
        // Texts are read from the popup's draw list, with their bounds and colour.
        return test_support::drawn_texts(*popup->DrawList);
    }
    void choose(std::string_view entry) {
        open_menu();
        const auto texts = menu_texts();
        // Entries are searched in their squeezed form, the same form find_text is given elsewhere.
        const auto* found = test_support::find_text(texts, test_support::squeezed(entry));
        ASSERT_NE(found, nullptr) << entry;
        click(found->bounds.GetCenter());
        // Moves the mouse away from the menu before the next frame, so the hover on the clicked
        // entry does not carry over.
        ui.move(ImVec2(-100, -100));
        frame();
    }

    test::HeadlessUi ui;
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    app::App app;
    test_support::FakeDialogs* dialogs = nullptr;
    ImVec2 origin;
    ImRect button;
    ImGuiWindow* popup = nullptr;
};

TEST_F(ConfigMenu, TheButtonOpensTheMenuWithItsEntriesInOrder) {
    frame();
    // The right-to-left layout puts the button at the strip's right end, x = origin + 600.
    EXPECT_EQ(button.Max.x, origin.x + 600) << "placed at the right end of the tools";
    EXPECT_FALSE(popup);
    open_menu();
    ASSERT_TRUE(popup);
    const auto texts = menu_texts();
    const std::vector<std::string> order = {
        "Tout : son, MIDI, bibliothèque, égaliseurs, enregistrement", "Enregistrer la configuration…",
        "Ouvrir une configuration…", "Mapping MIDI seul (un par contrôleur)", "Enregistrer le mapping MIDI…",
        "Ouvrir un mapping MIDI…"};
    // Starting at -1 lets the first entry pass the "below" check; each later entry must be lower
    // than the one before.
    float y = -1;
    for (const std::string& entry : order) {
        const auto* found = test_support::find_text(texts, test_support::squeezed(entry));
        ASSERT_NE(found, nullptr) << entry;
        EXPECT_GT(found->bounds.Min.y, y) << entry << " comes below the one before";
        y = found->bounds.Min.y;
    }
    // The two section headings are drawn in theme::WEAK, unlike the entries that act.
    for (const char* label : {"Tout : son, MIDI, bibliothèque, égaliseurs, enregistrement", "Mapping MIDI seul (un par contrôleur)"}) {
        EXPECT_EQ(test_support::find_text(texts, test_support::squeezed(label))->colour, theme::WEAK) << label;
    }
}

TEST_F(ConfigMenu, SaveAndOpenGoThroughTheDialogs) {
    write_setup(app);
    const fs::path file = exports() / "Scène.quenzo";
    fs::create_directories(exports());
    // The answer is queued before the menu is used, and the next dialog returns it.
    dialogs->answer(file);
    choose("Enregistrer la configuration…");
    EXPECT_FALSE(popup) << "the menu closed";
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, test_support::FakeDialogs::Kind::Save);
    // The save dialog suggests a fixed name and filters on the quenzo extension.
    EXPECT_EQ(dialogs->asked[0].options.suggested_name, "Ma configuration.quenzo");
    ASSERT_TRUE(dialogs->asked[0].options.filter);
    EXPECT_EQ(dialogs->asked[0].options.filter->name, "Configuration Quenzo");
    EXPECT_EQ(dialogs->asked[0].options.filter->extensions, std::vector<std::string>{"quenzo"});
    app_test::exports_written(app);
    EXPECT_EQ(app.status, "Configuration enregistrée : " + file.string());
    ASSERT_TRUE(fs::is_regular_file(file));

    // A settings change and an empty map, so the reopen visibly restores fondu=3 and the three
    // bindings.
    app.settings.write("fondu", "9");
    app.midi.set_text("");
    dialogs->answer(file);
    choose("Ouvrir une configuration…");
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].kind, test_support::FakeDialogs::Kind::Open);
    EXPECT_EQ(dialogs->asked[1].options.filter->name, "Configuration Quenzo");
    EXPECT_EQ(app.status, "Configuration ouverte (3 commandes MIDI) : " + file.string());
    EXPECT_EQ(app.settings.read("fondu"), "3");
    EXPECT_EQ(app.fade_secs, 3.0f);
}

// Each dialog starts in the folder of the last file of its kind chosen in this run (configuration
// or mapping), else in the home folder (none given).
TEST_F(ConfigMenu, EachDialogStartsInTheFolderOfTheLastFileOfItsKind) {
    const fs::path scenes = home / "Scènes";
    const fs::path controllers = home / "Contrôleurs";
    fs::create_directories(scenes);
    fs::create_directories(controllers);
    using Folder = std::optional<fs::path>;
    struct Step {
        const char* entry;
        std::optional<platform::desktop::DialogChoice> answer;  // absent: cancelled
        Folder start;
    };
    const std::vector<Step> steps = {
        {"Enregistrer la configuration…", std::nullopt, std::nullopt},
        {"Enregistrer la configuration…", platform::desktop::DialogChoice(scenes / "Samedi.quenzo"), std::nullopt},
        {"Ouvrir une configuration…", std::nullopt, scenes},
        {"Ouvrir un mapping MIDI…", std::nullopt, std::nullopt},
        {"Enregistrer le mapping MIDI…", platform::desktop::DialogChoice(controllers / "Console.quenzo-midi"),
         std::nullopt},
        {"Ouvrir un mapping MIDI…", std::unexpected(std::string(platform::desktop::NO_DIALOG_PROGRAM)), controllers},
        {"Enregistrer le mapping MIDI…", std::nullopt, controllers},
        {"Ouvrir une configuration…", platform::desktop::DialogChoice(home / "Ailleurs" / "vieille.quenzo"), scenes},
        {"Enregistrer la configuration…", std::nullopt, home / "Ailleurs"},
    };
    // Each step asks exactly one dialog, so request i belongs to step i.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << i << ": " << steps[i].entry);
        if (steps[i].answer) dialogs->answer(*steps[i].answer);
        choose(steps[i].entry);
        ASSERT_EQ(dialogs->asked.size(), i + 1);
        EXPECT_EQ(dialogs->asked[i].options.folder, steps[i].start);
    }
}

TEST_F(ConfigMenu, CancellingDoesNothingAndADialogThatFailsSaysWhy) {
    app.status = "avant";
    // With no answer queued, the fake dialogs cancel, and the open and the save do nothing.
    choose("Ouvrir une configuration…");
    choose("Enregistrer la configuration…");
    EXPECT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(app.status, "avant");
    // The cancelled save writes nothing, not even the settings file.
    EXPECT_FALSE(fs::exists(settings_file()));
    dialogs->answer(std::unexpected(std::string(platform::desktop::NO_DIALOG_PROGRAM)));
    choose("Ouvrir une configuration…");
    // A dialog that cannot run puts its error text in the status as it stands.
    EXPECT_EQ(app.status, platform::desktop::NO_DIALOG_PROGRAM);
}

}  // namespace
