/*
 * Tests how the App chooses a music source and loads it. At start it tries the command-line
 * argument, then the saved setting, then the default locations. A loader sends one result over a
 * channel, and library_result polls that channel. Installing a result sets the status, bumps the
 * generation, resets the selection, and relinks decks and simple playback by file path. Dropped
 * files open a source too. made_library builds libraries in memory, and pending swaps in a channel
 * the test feeds by hand. wait_result polls until the App has dropped its receiver.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "app/app.h"
#include "app/music_sources.h"
#include "app_fixture.h"
#include "config/settings.h"
#include "config/source.h"
#include "config/temp_home.h"
#include "library/default_locations.h"
#include "support/fake_audio_host.h"

namespace {

namespace fs = std::filesystem;

// A library of `count` tracks with local files /m/0.wav, /m/1.wav..., playlist 0 and `own`
// playlists of its own.
library::Library made_library(std::size_t count, std::size_t own = 0, fs::path source = "/m/Bibliothèque.xml") {
    // Example: made_library(3) gives tracks /m/0.wav to /m/2.wav titled "0" to "2", with one
    // playlist {0, 1, 2}. The status expected for made_library(120, 4) says 4 playlists, so
    // playlist 0 is not counted there.
    library::Library lib;
    lib.source = std::move(source);
    for (std::size_t i = 0; i < count; ++i) {
        library::Track t;
        t.title = std::to_string(i);
        t.search_key = t.title;
        t.path = fs::path("/m") / (std::to_string(i) + ".wav");
        lib.tracks.push_back(std::move(t));
    }
    lib.playlists.resize(own + 1);
    for (std::size_t i = 0; i < count; ++i) lib.playlists[0].tracks.push_back(i);
    return lib;
}

class MusicSources : public testing_support::TempHome {
protected:
    // Runs the library result step until the loader's result is in (at most 20 s).
    static void wait_result(app::App& app) {
        // Polls library_result every 5 ms until library_rx is empty or 20 seconds pass. The tests
        // treat an empty library_rx as a finished loading, whether a result arrived or the loader
        // ended.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             app.library_rx && std::chrono::steady_clock::now() < until;) {
            app::library_result(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(app.library_rx) << "no library result";
    }

    // Hands `result` to the App as its loader's result.
    static platform::Sender<app::LibraryResult> pending(app::App& app) {
        // Any receiver the App held is dropped and replaced by the new one. The test then owns the
        // only sender, and can send a result or destroy it unsent.
        auto [tx, rx] = platform::channel<app::LibraryResult>();
        app.library_rx = std::move(rx);
        return std::move(tx);
    }

    // A folder of two short WAV files.
    fs::path music_folder(const std::string& name = "Musique") {
        const fs::path folder = home / name;
        // One of the two files sits in the Sous subfolder, so a scan has to descend into it to
        // reach the 2 tracks the expected statuses count.
        fs::create_directories(folder / "Sous");
        fixtures::write_wav16(folder / "un.wav", 44100, 2, fixtures::stereo_tones(44100, 0.2));
        fixtures::write_wav16(folder / "Sous" / "deux.wav", 44100, 2, fixtures::stereo_tones(44100, 0.2));
        return folder;
    }
};

// For each case, the test writes the settings, creates the App with the optional argument, and
// checks the first status, whether a loader runs, whether a scan is running, and what becomes the
// saved source.
TEST_F(MusicSources, StartUpOpensTheArgumentElseTheSavedSourceElseTheFirstDefault) {
    const fs::path folder = music_folder();
    const fs::path xml = home / "Sauvée.xml";
    write_bytes(xml, "<plist/>");
    const fs::path notes = home / "notes.txt";
    write_bytes(notes, "pas une bibliothèque");

    // The prefix a missing argument puts before whatever follows in the status.
    const std::string absent = "introuvable : " + (home / "absent").string() + " ; ";
    struct Case {
        const char* name;
        std::optional<fs::path> argument;
        std::string settings;
        std::optional<fs::path> opened;  // absent: nothing opened
        std::string said = "";           // what the status says first
    };
    const Case cases[] = {
        {"an existing folder argument wins over the saved source", folder, "source=xml\nxml=" + xml.string(), folder},
        {"a missing argument is said, and the saved source opened", home / "absent",
         "source=xml\nxml=" + xml.string(), xml, absent},
        {"a missing argument with nothing else", home / "absent", "", std::nullopt, absent},
        {"the saved folder", std::nullopt, "source=dossier\ndossier=" + folder.string(), folder},
        {"any existing argument, even not a library", notes, "", notes},
        {"an existing folder as completion writes it", folder.string() + "/", "", folder.string() + "/"},
        {"a folder given relative to the working folder, saved as a full path", fs::path("Musique"), "", folder},
        {"a saved source that is gone, no default", std::nullopt, "source=xml\nxml=" + (home / "parti.xml").string(),
         std::nullopt},
        {"nothing at all", std::nullopt, "", std::nullopt},
    };
    // Quenzo started from the home folder.
    const auto started_in = fs::current_path();
    // The working folder is set to home so that the relative argument Musique resolves to
    // home/Musique. It is restored after the loop.
    fs::current_path(home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(settings_file(), c.settings);
        fake::FakeHost host;
        app_test::Frames frames;
        auto app = app::App::create(frames.context, host, c.argument);
        if (!c.opened) {
            EXPECT_EQ(app->status, c.said + app::NO_SOURCE_HINT);
            EXPECT_FALSE(app->library_rx) << "no loader runs";
            continue;
        }
        // A folder is scanned, with a progress object and the Scan de status. Any other path is
        // read, with Lecture de and no progress.
        const bool scan = fs::is_directory(*c.opened);
        EXPECT_EQ(app->status, c.said + (scan ? "Scan de " : "Lecture de ") + c.opened->string() + "…");
        EXPECT_TRUE(app->library_rx);
        EXPECT_EQ(static_cast<bool>(app->scan_progress), scan);
        // Whatever was opened is now the saved source.
        EXPECT_EQ(app->settings.read("source"), scan ? "dossier" : "xml");
        EXPECT_EQ(app->settings.read(scan ? "dossier" : "xml"), c.opened->string());
    }
    fs::current_path(started_in);
}

// The command-line path that was not found stays said in front of what the source opened instead
// gives, until its library (or its error) arrives; an opening action of the user's drops it.
TEST_F(MusicSources, AMissingArgumentStaysSaidUntilTheSavedSourceHasLoaded) {
    const fs::path folder = music_folder();
    const fs::path silent = home / "Silence";
    fs::create_directories(silent);
    const fs::path missing = home / "Musqiue";
    const std::string said = "introuvable : " + missing.string() + " ; ";
    struct Case {
        const char* name;
        fs::path saved;
        bool user_opens;  // the user scans the folder before the result arrives
        std::string status;
    };
    // The missing-argument prefix stays in front of the saved source's outcome, whether that
    // outcome is a library or the no-sound-file error. A folder the user opens before the result
    // arrives replaces the outcome, and the prefix is gone.
    const Case cases[] = {
        {"the saved folder arrives", folder, false, said + "2 morceaux, 1 playlists — Musique"},
        {"the saved folder holds no music", silent, false, said + "aucun fichier son dans ce dossier"},
        {"the user opens a folder meanwhile", silent, true, "2 morceaux, 1 playlists — Musique"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(settings_file(), "source=dossier\ndossier=" + c.saved.string());
        fake::FakeHost host;
        app_test::Frames frames;
        auto app = app::App::create(frames.context, host, missing);
        EXPECT_TRUE(app->status.starts_with(said)) << app->status;
        if (c.user_opens) app->open_folder(folder, {});
        wait_result(*app);
        EXPECT_EQ(app->status, c.status);
        EXPECT_FALSE(app->source_note);
        // Said once: the next source opened shows its own status alone.
        app->open_folder(folder, {});
        wait_result(*app);
        EXPECT_EQ(app->status, "2 morceaux, 1 playlists — Musique");
    }
}

// For index k, defaults k to 11 are written, so default k is the earliest that exists and must be
// the one read. Afterwards default k and the settings file are removed. The opened default had
// been saved as the source and would otherwise be opened in the next round.
TEST_F(MusicSources, EachOfTheTwelveDefaultLocationsIsFoundInOrder) {
    const auto defaults = library::default_locations();
    ASSERT_EQ(defaults.size(), 12u);
    for (std::size_t k = 0; k < defaults.size(); ++k) {
        SCOPED_TRACE(defaults[k].string());
        // This one and every later one exist: the earliest wins.
        for (std::size_t j = k; j < defaults.size(); ++j) write_bytes(defaults[j], "<plist/>");
        fake::FakeHost host;
        app_test::Frames frames;
        auto app = app::App::create(frames.context, host, std::nullopt);
        EXPECT_EQ(app->status, "Lecture de " + defaults[k].string() + "…");
        app.reset();
        fs::remove(defaults[k]);
        fs::remove(settings_file());  // the opened default became the saved source
    }
}

TEST_F(MusicSources, AScannedFolderArrivesAsTheLibrary) {
    const fs::path folder = music_folder("Musique é");
    app::App app;
    app.open_folder(folder, {});
    ASSERT_TRUE(app.scan_progress);
    // The test keeps its own copy of the progress pointer so it can read done after the App has
    // dropped its own. It expects 2, one for each WAV file. library_generation goes to 1 with this
    // first installed library.
    const std::shared_ptr<scan::Progress> progress = app.scan_progress;
    wait_result(app);
    ASSERT_TRUE(app.library);
    EXPECT_EQ(app.library->source, folder);
    EXPECT_EQ(app.status, "2 morceaux, 1 playlists — Musique é");
    EXPECT_FALSE(app.scan_progress);
    EXPECT_EQ(progress->done.load(), 2u);
    EXPECT_EQ(app.library_generation, 1u);
    EXPECT_TRUE(fs::exists(settings_dir() / "cache-dossier.tsv")) << "the scan cache lives beside the settings";

    // The same folder as shell completion writes it.
    app.open_folder(folder.string() + "/", {});
    wait_result(app);
    EXPECT_EQ(app.status, "2 morceaux, 1 playlists — Musique é");
}

// A folder or library file is saved as the source under its very name, whatever bytes it holds,
// so that the next start opens it again.
TEST_F(MusicSources, ASourceOfAnyNameIsOpenedAgainAtTheNextStart) {
    // The names include a line break, a carriage return, literal backslash sequences and raw high
    // bytes. The saved setting has to hold each one exactly.
    const char* names[] = {"Caf\xe9 d\xe9j\xe0", "Un\nDeux", "Retour\rChariot", "Face\\x41\\n", "\xff\xfe"};
    for (const char* name : names) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        const fs::path folder = music_folder(name);
        const fs::path xml = home / (std::string(name) + ".xml");
        write_bytes(xml, "<plist/>");
        for (const fs::path& source : {folder, xml}) {
            app::App app;
            app_test::open_kept_files(app);
            app.open_source(source, {});
            wait_result(app);
            EXPECT_EQ(app.settings.read("source"), fs::is_directory(source) ? "dossier" : "xml");
            // The test waits for the settings to reach disk, then opens them afresh. The source
            // read back must equal the path that was opened.
            app.settings.wait_idle();
            EXPECT_EQ(config::source_from_settings(config::Settings::open(settings_file())), source);
        }
    }
}

// The folder is opened after the XML file, and only the folder's library is installed. A later
// poll, long after the XML loader is done, still installs nothing and leaves the generation at 1.
TEST_F(MusicSources, OnlyTheNewestSourceIsInstalled) {
    const fs::path folder = music_folder();
    const fs::path xml = home / "Grosse.xml";
    write_bytes(xml, "<plist version=\"1.0\"><dict><key>Tracks</key><dict/></dict></plist>");
    app::App app;
    app.open_library(xml, {});
    app.open_folder(folder, {});
    wait_result(app);
    ASSERT_TRUE(app.library);
    EXPECT_EQ(app.library->source, folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the XML loader has long finished
    app::library_result(app);
    EXPECT_EQ(app.library->source, folder);
    EXPECT_EQ(app.library_generation, 1u);

    // An earlier loader that finishes late finds its channel closed: its result is never read.
    auto stale = pending(app);
    app.open_library(xml, {});
    EXPECT_TRUE(stale.send(made_library(3)).has_value());
}

// Every case starts from 5 tracks, generation 7, playlist 3, track 4, a clean filter and a running
// progress. A poll with nothing sent changes nothing. After the send, the loading state is
// cleared. An installed library then bumps the generation to 8, resets the selection to playlist 0
// with no track, and marks the filter dirty. An error keeps all of these and only sets the status.
TEST_F(MusicSources, LibraryResultStep) {
    struct Case {
        const char* name;
        app::LibraryResult result;
        std::string status;
        bool installed;
    };
    Case cases[] = {
        {"an error keeps the current library", std::unexpected(std::string("aucun fichier son dans ce dossier")),
         "aucun fichier son dans ce dossier", false},
        {"120 tracks and 4 playlists of its own", made_library(120, 4), "120 morceaux, 4 playlists — Bibliothèque.xml",
         true},
        {"a source without a last component", made_library(1, 0, "/"), "1 morceaux, 0 playlists — ", true},
        // A folder as shell completion writes it is named by its last named component.
        {"a folder with a trailing slash", made_library(2, 1, "/m/Musique/"), "2 morceaux, 1 playlists — Musique", true},
        {"a doubled one", made_library(2, 1, "/m/Musique//"), "2 morceaux, 1 playlists — Musique", true},
        {"a relative one", made_library(2, 1, "Musique/"), "2 morceaux, 1 playlists — Musique", true},
        {"the folder itself", made_library(2, 1, "/m/Musique/."), "2 morceaux, 1 playlists — Musique", true},
        {"the root twice", made_library(1, 0, "//"), "1 morceaux, 0 playlists — ", true},
        {"a name that is not UTF-8", made_library(2, 1, "/m/caf\xe9"), "2 morceaux, 1 playlists — caf\xef\xbf\xbd", true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::App app;
        app.library = made_library(5);
        app.library_generation = 7;
        app.selected_playlist = 3;
        app.selected_track = 4;
        app.filter_dirty = false;
        app.scan_progress = std::make_shared<scan::Progress>();
        auto tx = pending(app);

        app::library_result(app);
        EXPECT_TRUE(app.library_rx) << "nothing sent yet: still loading";
        EXPECT_TRUE(app.scan_progress);

        EXPECT_FALSE(tx.send(std::move(c.result)));
        app::library_result(app);
        EXPECT_FALSE(app.library_rx);
        EXPECT_FALSE(app.scan_progress);
        EXPECT_EQ(app.status, c.status);
        ASSERT_TRUE(app.library);
        // The track count tells whether the result was installed: no installed case here has
        // exactly 5 tracks.
        EXPECT_EQ(app.library->tracks.size() != 5, c.installed);
        EXPECT_EQ(app.library_generation, c.installed ? 8u : 7u);
        EXPECT_EQ(app.selected_playlist, c.installed ? 0u : 3u);
        EXPECT_EQ(app.selected_track, c.installed ? std::nullopt : std::optional<std::size_t>(4));
        EXPECT_EQ(app.filter_dirty, c.installed);
    }
}

// The sender is destroyed without sending, so the poll finds the channel closed. It ends the
// loading with chargement interrompu and keeps the 3-track library.
TEST_F(MusicSources, ALoaderThatEndsWithoutAResultEndsTheLoading) {
    app::App app;
    app.library = made_library(3);
    app.scan_progress = std::make_shared<scan::Progress>();
    pending(app).reset();  // the loader's only sender is gone, nothing sent
    app::library_result(app);
    EXPECT_FALSE(app.library_rx);
    EXPECT_FALSE(app.scan_progress);
    EXPECT_EQ(app.status, "chargement interrompu");
    EXPECT_EQ(app.library->tracks.size(), 3u);
}

// Deck 0's path is looked up in the new library, where track 9 repeats /m/7.wav. A path with dot
// and dot-dot components does not match /m/3.wav, but a doubled slash does. Deck 1 is relinked to
// index 0 from its path alone, and a deck with no path ends with no track.
TEST_F(MusicSources, DecksAreRelinkedByPath) {
    struct Case {
        const char* name;
        std::optional<fs::path> path;
        std::optional<std::size_t> before;
        std::optional<std::size_t> after;
    };
    const Case cases[] = {
        {"listed again at another index", fs::path("/m/7.wav"), 2, 7},
        {"compared by components", fs::path("/m//./../m/3.wav"), 0, std::nullopt},
        {"the same path spelled with a double slash", fs::path("/m//3.wav"), 0, 3},
        {"not in the new library", fs::path("/ailleurs/0.wav"), 0, std::nullopt},
        {"a deck without a file", std::nullopt, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::App app;
        app.decks[0].path = c.path;
        app.decks[0].track = c.before;
        app.decks[1].path = fs::path("/m/0.wav");
        library::Library lib = made_library(10);
        lib.tracks[9].path = fs::path("/m/7.wav");  // listed twice: the first wins
        auto tx = pending(app);
        tx.send(std::move(lib));
        app::library_result(app);
        EXPECT_EQ(app.decks[0].track, c.after);
        EXPECT_EQ(app.decks[1].track, 0u);
    }
}

TEST_F(MusicSources, TheFilteredListIsRebuiltInTheFrameTheLibraryArrives) {
    app_test::Frames frames;
    app::App app;
    app.search = "7";
    auto tx = pending(app);
    tx.send(made_library(20));
    frames.frame(app);
    // Titles 0 to 19 containing 7 are 7 and 17. The filtered list is rebuilt in the same frame
    // that takes in the library.
    EXPECT_EQ(app.filtered, (std::vector<std::size_t>{7, 17}));
}

TEST_F(MusicSources, DroppedFiles) {
    const fs::path folder = music_folder();
    fs::create_symlink(folder, home / "lien");
    const fs::path xml = home / "Library.XML";
    write_bytes(xml, "<plist/>");
    write_bytes(home / "notes.xml", "pas du XML");
    write_bytes(home / "a.mp3", "x");

    struct Case {
        const char* name;
        std::vector<fs::path> dropped;
        std::optional<fs::path> opened;
    };
    // In drop order, the first folder or XML file wins and audio files are skipped. Library.XML is
    // taken as a library file despite its capital letters. A link to a folder opens under the
    // link's own path, and a missing .xml file is still opened.
    const Case cases[] = {
        {"a folder before an xml file", {home / "a.mp3", folder, xml}, folder},
        {"an xml file before a folder", {xml, folder}, xml},
        {"a link to a folder", {home / "lien"}, home / "lien"},
        {"only audio files", {home / "a.mp3", home / "b.wav"}, std::nullopt},
        {"a missing xml file is still a library file", {home / "absent.xml"}, home / "absent.xml"},
        {"nothing dropped", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::App app;
        app.status = "avant";
        platform::Context context(std::make_unique<platform::MemoryTextures>());
        // The dropped paths are handed to the context as this frame's drops, which dropped_files
        // then reads.
        context.begin_frame(c.dropped, false, false);
        app::dropped_files(app, context);
        if (!c.opened) {
            EXPECT_EQ(app.status, "avant");
            EXPECT_FALSE(app.library_rx);
            continue;
        }
        const bool scan = fs::is_directory(*c.opened);
        EXPECT_EQ(app.status, (scan ? "Scan de " : "Lecture de ") + c.opened->string() + "…");
        EXPECT_TRUE(app.library_rx);
    }
}

// The .xml file is read as a library and fails with an XML illisible status, and the 4-track
// library is kept. The path is nonetheless saved as the xml source.
TEST_F(MusicSources, ATextFileNamedXmlEndsInAnErrorAndKeepsTheLibrary) {
    write_bytes(home / "notes.xml", "des notes, pas une bibliothèque");
    app::App app;
    app.library = made_library(4);
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    context.begin_frame({home / "notes.xml"}, false, false);
    app::dropped_files(app, context);
    wait_result(app);
    EXPECT_TRUE(app.status.starts_with("XML illisible : ")) << app.status;
    ASSERT_TRUE(app.library);
    EXPECT_EQ(app.library->tracks.size(), 4u);
    EXPECT_EQ(app.settings.read("xml"), (home / "notes.xml").string());
}

// Simple playback never indexes a library other than its own: its items follow their files.
TEST_F(MusicSources, SimplePlaybackFollowsItsFilesIntoTheNewLibrary) {
    struct Case {
        const char* name;
        std::vector<std::string> new_files;        // the new library's tracks, by file name under /m
        std::optional<std::vector<std::size_t>> items;  // absent: simple playback ended
        std::size_t pos = 0;
    };
    // The old list plays 2.wav, 5.wav (current), 7.wav.
    const Case cases[] = {
        {"same files, new order", {"7.wav", "x.wav", "5.wav", "2.wav"}, std::vector<std::size_t>{3, 2, 0}, 1},
        {"an item whose file is gone is dropped", {"5.wav", "7.wav"}, std::vector<std::size_t>{0, 1}, 0},
        {"a file listed twice: the first", {"2.wav", "5.wav", "5.wav", "7.wav"}, std::vector<std::size_t>{0, 1, 3}, 1},
        {"the file playing is gone", {"2.wav", "7.wav"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::App app;
        auto spy = app_test::spy_engine();
        app.engine = std::move(spy.engine);
        app.library = made_library(10);
        // The queue plays items {2, 5, 7} at position 1, that is 5.wav. In the first case the new
        // files sit at 3, 2 and 0 with position still 1. With 2.wav gone, the list becomes {0, 1}
        // and position 0 follows 5.wav. With 5.wav listed twice, its first index 1 is used. With
        // 5.wav gone, the queue ends.
        app.queue = app::Queue{"Liste", {2, 5, 7}, std::nullopt, 1, 0, false, std::nullopt};
        library::Library next;
        next.source = "/m";
        for (const auto& name : c.new_files) {
            library::Track t;
            t.path = fs::path("/m") / name;
            next.tracks.push_back(std::move(t));
        }
        next.playlists.resize(1);
        auto tx = pending(app);
        tx.send(std::move(next));
        app::library_result(app);
        ASSERT_EQ(static_cast<bool>(app.queue), static_cast<bool>(c.items));
        // The spy engine receives no command, so the remapping or the end of the queue leaves
        // playback running.
        EXPECT_TRUE(app_test::drain(spy.sent).empty()) << "the music plays on";
        if (!c.items) continue;
        EXPECT_EQ(app.queue->items, *c.items);
        EXPECT_EQ(app.queue->pos, c.pos);
        EXPECT_EQ(app.queue->name, "Liste");
    }
}

}  // namespace
