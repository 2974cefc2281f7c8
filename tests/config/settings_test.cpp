#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.h"
#include "config/settings_keys.h"
#include "config/temp_home.h"
#include "support/file_permissions.h"
#include "support/file_size_limit.h"
#include "support/held_disk.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

using namespace std::chrono_literals;

class Settings : public TempHome {
protected:
    // The settings as the program opens them at start-up.
    static config::Settings open() { return config::Settings::open(config::settings_path()); }
    // One change, on the disk once this returns (the settings end with it).
    static void write(std::string_view key, std::string_view value) { open().write(key, value); }
};

TEST_F(Settings, ReadsTheFirstLineOfTheKeyExactly) {
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"first line wins", "fondu=3\nfondu=6\n", "fondu", "3"},
        {"value holding =", "xml=/Musique/a=b/lib.xml", "xml", "/Musique/a=b/lib.xml"},
        {"value keeps spaces", "dossier= /a b \n", "dossier", " /a b "},
        {"prefix key does not match", "son_paire2=5\nson_paire=1", "son_paire", "1"},
        {"only a prefix key", "son_paire2=5\n", "son_paire", std::nullopt},
        {"space before key", " son_paire=3\n", "son_paire", std::nullopt},
        {"space before =", "son_paire =3\n", "son_paire", std::nullopt},
        {"keys are case-sensitive", "FONDU=3\n", "fondu", std::nullopt},
        {"CR LF line ends", "a=1\r\nfondu=6\r\nb=2\r\n", "fondu", "6"},
        {"no final line feed", "a=1\nfondu=10", "fondu", "10"},
        {"empty value", "casque=\n", "casque", ""},
        {"key absent", "a=1\n\n# note\n", "fondu", std::nullopt},
        {"empty file", "", "fondu", std::nullopt},
        {"not UTF-8 hides every key", "a=\xff\nfondu=3\n", "fondu", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(settings_file(), c.file);
        EXPECT_EQ(open().read(c.key), c.expected);
    }
}

TEST_F(Settings, MissingFileReadsAbsentAndEmpty) {
    const auto settings = open();
    EXPECT_EQ(settings.read("fondu"), std::nullopt);
    EXPECT_EQ(settings.text(), "");
    EXPECT_FALSE(settings.unreadable());
    EXPECT_EQ(settings.file(), settings_file());
    EXPECT_EQ(config::settings_path(), settings_file());
    EXPECT_FALSE(fs::exists(settings_file()));  // the path alone creates nothing
}

TEST_F(Settings, WriteRemovesEveryLineOfTheKeyAndAppendsOne) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // absent = no file
        std::string key, value, after;
    };
    const Case cases[] = {
        {"creates folder and file", std::nullopt, "fondu", "3", "fondu=3"},
        {"two lines of the key removed", "fondu=3\nx=1\nfondu=6\n", "fondu", "10", "x=1\nfondu=10"},
        {"blank and unknown lines kept in order", "a=1\n\n# note\nvieux=2\n", "b", "5",
         "a=1\n\n# note\nvieux=2\nb=5"},
        {"CR LF rewritten with LF only", "a=1\r\n\r\nb=2\r\n", "a", "5", "\nb=2\na=5"},
        {"no final line feed before", "a=1\nb=2", "c", "3", "a=1\nb=2\nc=3"},
        {"prefix key kept", "son_paire2=5\nson_paire=1", "son_paire", "2", "son_paire2=5\nson_paire=2"},
        {"value holding =", "", "xml", "/m/a=b.xml", "xml=/m/a=b.xml"},
        {"empty value", "casque=meme", "casque", "", "casque="},
        {"not UTF-8 file repaired, lines kept", "nom=\xff\xfe\nfondu=3", "fondu", "6",
         "nom=\xEF\xBF\xBD\xEF\xBF\xBD\nfondu=6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(home / ".config", ec);
        if (c.before) write_bytes(settings_file(), *c.before);
        auto settings = open();
        settings.write(c.key, c.value);
        EXPECT_EQ(settings.read(c.key), c.value);
        EXPECT_EQ(settings.text(), c.after);
        settings.wait_idle();
        EXPECT_EQ(read_bytes(settings_file()), c.after);
        EXPECT_EQ(open().read(c.key), c.value) << "what the next start reads";
    }
}

TEST_F(Settings, RefusedValuesKeepTheOldOne) {
    const std::string before = "dossier=/Musique\nfondu=3";
    const std::pair<std::string, std::string> refused[] = {
        {"dossier", "/Musique\nfondu=0"},  // would set another key
        {"dossier", "/a\rb"},
        {"dossier", "/Musique\r"},  // would lose its CR on the next read
        {"dossier", "/Mus\xe9que"},  // not UTF-8: would hide every key
        {"fondu\nsource", "dossier"},
    };
    for (const auto& [key, value] : refused) {
        SCOPED_TRACE(value);
        write_bytes(settings_file(), before);
        {
            auto settings = open();
            settings.write(key, value);
            EXPECT_EQ(settings.read("dossier"), "/Musique");
            EXPECT_EQ(settings.read("fondu"), "3");
        }
        EXPECT_EQ(read_bytes(settings_file()), before);
    }
}

TEST_F(Settings, WriteReplacesTheFileWholeNeverInPlace) {
    write_bytes(settings_file(), "a=1\nfondu=3");
    // A second name for the old file: an in-place rewrite would change what it shows.
    const fs::path old_link = home / "ancien.txt";
    ASSERT_EQ(::link(settings_file().c_str(), old_link.c_str()), 0);
    write("fondu", "6");
    EXPECT_EQ(read_bytes(old_link), "a=1\nfondu=3");
    EXPECT_EQ(read_bytes(settings_file()), "a=1\nfondu=6");
    for (const auto& entry : fs::directory_iterator(settings_dir())) {
        EXPECT_EQ(entry.path().filename(), "reglages.txt") << "leftover " << entry.path();
    }

    ASSERT_EQ(::unlink(old_link.c_str()), 0);
    ASSERT_EQ(::link(settings_file().c_str(), old_link.c_str()), 0);
    EXPECT_TRUE(open().replace("b=2\n"));
    EXPECT_EQ(read_bytes(old_link), "a=1\nfondu=6");
    EXPECT_EQ(read_bytes(settings_file()), "b=2\n");
}

TEST_F(Settings, WriteKeepsPermissionsAndSymbolicLinks) {
    write_bytes(settings_file(), "fondu=3");
    ASSERT_EQ(::chmod(settings_file().c_str(), 0600), 0);
    write("fondu", "6");
    EXPECT_EQ(fs::status(settings_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A settings file kept elsewhere through a link.
    const fs::path kept = home / "dotfiles" / "reglages.txt";
    write_bytes(kept, "fondu=3");
    fs::remove(settings_file());
    fs::create_symlink(kept, settings_file());
    {
        auto settings = open();
        settings.write("fondu", "10");
        settings.write("xml", "/a.xml");
    }
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(read_bytes(kept), "fondu=10\nxml=/a.xml");
    open().replace("x=1");
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(read_bytes(kept), "x=1");
}

TEST_F(Settings, FailedWriteLeavesTheOldFileAndIsSaidOnce) {
    write_bytes(settings_file(), "fondu=3\n");
    auto settings = open();
    {
        // A full disk: the temporary file cannot take the text.
        const test_support::FileSizeLimit full(4);
        ASSERT_TRUE(full.ok());
        settings.write("fondu", "6");
        settings.wait_idle();
        EXPECT_EQ(settings.take_failure(), "disque plein");
        settings.replace("fondu=9\n");
        settings.wait_idle();
        EXPECT_EQ(settings.take_failure(), std::nullopt) << "the same failure again is not said again";
    }
    EXPECT_EQ(settings.read("fondu"), "9") << "the session goes on with its settings";
    EXPECT_EQ(read_bytes(settings_file()), "fondu=3\n");
    EXPECT_EQ(test_support::names_in(settings_dir()), std::set<std::string>{"reglages.txt"});

    // Written again once there is room; a later failure is new again.
    settings.write("fondu", "10");
    settings.wait_idle();
    EXPECT_EQ(settings.take_failure(), std::nullopt);
    EXPECT_EQ(read_bytes(settings_file()), "fondu=10");
    {
        const test_support::FileSizeLimit full(4);
        ASSERT_TRUE(full.ok());
        settings.write("fondu", "0");
        settings.wait_idle();
        EXPECT_EQ(settings.take_failure(), "disque plein");
    }
}

// A settings file that is there but cannot be read may hold every setting of the DJ's: the session
// starts on the defaults, runs with its own changes, and never writes them over it.
TEST_F(Settings, AFileThatCannotBeReadIsNeverWrittenOver) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // absent: a folder in the file's place
        bool locked;                       // no read right
    };
    const Case cases[] = {
        {"a folder", std::nullopt, false},
        {"no read right", "fondu=3\nxml=/Musique/lib.xml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(settings_dir());
        if (c.bytes) {
            write_bytes(settings_file(), *c.bytes);
        } else {
            fs::create_directories(settings_file());
            write_bytes(settings_file() / "garde", "x");
        }
        ASSERT_EQ(::chmod(settings_file().c_str(), c.locked ? 0 : 0700), 0);
        {
            const test_support::FilePermissionsHold hold;
            ASSERT_TRUE(hold.ok());
            auto settings = open();
            EXPECT_TRUE(settings.unreadable());
            EXPECT_FALSE(settings.file());
            EXPECT_EQ(settings.read("fondu"), std::nullopt) << "the defaults";
            settings.write("fondu", "6");
            EXPECT_TRUE(settings.replace("fondu=6\nsource=xml\n"));
            EXPECT_EQ(settings.read("fondu"), "6") << "the session runs with its own";
        }
        ASSERT_EQ(::chmod(settings_file().c_str(), 0700), 0);
        if (c.bytes) {
            EXPECT_EQ(read_bytes(settings_file()), *c.bytes);
        } else {
            EXPECT_TRUE(fs::is_directory(settings_file()));
            EXPECT_EQ(read_bytes(settings_file() / "garde"), "x");
        }
        EXPECT_EQ(test_support::names_in(settings_dir()), std::set<std::string>{"reglages.txt"});
    }
}

TEST_F(Settings, ReplaceWritesTheTextUnchanged) {
    write_bytes(settings_file(), "fondu=3");
    const std::string text = "# importe\r\nfondu=6\n\nxml=/a=b\n";
    {
        auto settings = open();
        EXPECT_TRUE(settings.replace(text));
        EXPECT_EQ(settings.text(), text);
        EXPECT_EQ(settings.read("fondu"), "6");
        EXPECT_FALSE(settings.replace("fondu=\xff")) << "not UTF-8";
        EXPECT_EQ(settings.text(), text);
    }
    EXPECT_EQ(read_bytes(settings_file()), text);
}

TEST_F(Settings, CaptureModeReadsButNeverWrites) {
    const std::string before = "fondu=3\r\nfondu=4\n";
    write_bytes(settings_file(), before);
    ::setenv("QUENZO_CAPTURE", "", 1);  // set, even empty
    {
        auto settings = open();
        settings.write("fondu", "6");
        settings.write("nouveau", "1");
        settings.replace("x=1");
    }
    EXPECT_EQ(read_bytes(settings_file()), before);
    EXPECT_EQ(open().read("fondu"), "3");
    EXPECT_EQ(open().text(), before);

    fs::remove(settings_file());
    write("fondu", "6");
    EXPECT_FALSE(fs::exists(settings_file()));
}

// The file is read once: what another program writes into it later is not read back, but the
// next change is made in the file as it stands then, so that both programs' changes stay. Here
// each "program" is one Settings opened on the same file; a hand edit is another.
TEST_F(Settings, AChangeIsMadeInTheFileAsItStandsThen) {
    write_bytes(settings_file(), "fondu=3\nxml=/a.xml");
    auto a = open();
    auto b = open();
    a.write("fondu", "10");
    a.wait_idle();
    b.write("enregistrement", "mp3");
    b.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "xml=/a.xml\nfondu=10\nenregistrement=mp3") << "both changes kept";
    EXPECT_EQ(b.read("fondu"), "3") << "the file is not read back";

    // A hand edit: a note, a key of another version and a changed value, in place.
    write_bytes(settings_file(), "# mes notes\nxml=/b.xml\nfondu=10\nenregistrement=mp3\nfutur=1\n");
    a.write("midi_pitch", "haut_plus");
    a.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()),
              "# mes notes\nxml=/b.xml\nfondu=10\nenregistrement=mp3\nfutur=1\nmidi_pitch=haut_plus");

    // A hand edit that is not UTF-8 is repaired, every line kept.
    write_bytes(settings_file(), "xml=/caf\xe9.xml\nfondu=10");
    b.write("fondu", "6");
    b.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "xml=/caf\xef\xbf\xbd.xml\nfondu=6");

    // A configuration opened replaces the file whole; the other program's next change goes into
    // what it put there.
    a.replace("fondu=0\nsource=xml\n");
    a.wait_idle();
    b.write("enregistrement", "wav48");
    b.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "fondu=0\nsource=xml\nenregistrement=wav48");

    // Removed meanwhile: the change makes a new file.
    fs::remove(settings_file());
    a.write("fondu", "3");
    a.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "fondu=3");
}

// Two programs whose changes reach the disk at the same time: the second waits for the first to be
// written and makes its change in that file, however slow the disk.
TEST_F(Settings, TwoChangesAtOnceAreBothKept) {
    write_bytes(settings_file(), "xml=/a.xml");
    auto a = open();
    auto b = open();
    {
        support::HeldDisk disk;
        a.write("fondu", "10");
        ASSERT_TRUE(disk.reached(10s)) << "the first change is being written";
        b.write("enregistrement", "mp3");
        // The second program's writer has had time to read the file, had it not waited.
        std::this_thread::sleep_for(200ms);
    }
    a.wait_idle();
    b.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "xml=/a.xml\nfondu=10\nenregistrement=mp3");
    EXPECT_EQ(test_support::names_in(settings_dir()), std::set<std::string>{"reglages.txt"});
}

// A change a full disk kept from the file goes with the next change that reaches it.
TEST_F(Settings, AChangeLostToAFullDiskGoesWithTheNext) {
    write_bytes(settings_file(), "xml=/a.xml");
    auto settings = open();
    {
        const test_support::FileSizeLimit full(4);
        ASSERT_TRUE(full.ok());
        settings.write("fondu", "6");
        settings.wait_idle();
        EXPECT_EQ(settings.take_failure(), "disque plein");
    }
    EXPECT_EQ(read_bytes(settings_file()), "xml=/a.xml");
    settings.write("enregistrement", "mp3");
    settings.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "xml=/a.xml\nfondu=6\nenregistrement=mp3");
}

// A change returns at once while the disk does not answer; changes made meanwhile are written as
// one, and the last one is on the disk once the settings end.
TEST_F(Settings, AChangeNeverWaitsForTheDiskAndTheLastOneIsKept) {
    auto settings = std::make_unique<config::Settings>(open());
    support::HeldDisk disk;
    for (const char* fade : {"3", "6", "10"}) {
        auto changed = std::async(std::launch::async, [&] { settings->write("fondu", fade); });
        const bool returned = changed.wait_for(10s) == std::future_status::ready;
        if (!returned) disk.release();
        ASSERT_TRUE(returned) << "the change waited for the disk";
        ASSERT_TRUE(disk.reached(10s)) << "the settings go to the disk meanwhile";
    }
    EXPECT_FALSE(settings->idle());
    disk.release();
    settings.reset();
    EXPECT_EQ(read_bytes(settings_file()), "fondu=10");
}

TEST_F(Settings, PathFollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* name;
        std::optional<std::string> home, xdg;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME first", "/h", "/x/conf", fs::path("/x/conf/Quenzo/reglages.txt")},
        {"HOME/.config without XDG", "/h", std::nullopt, fs::path("/h/.config/Quenzo/reglages.txt")},
        {"empty XDG ignored", "/h", "", fs::path("/h/.config/Quenzo/reglages.txt")},
        {"relative XDG ignored", "/h", "conf", fs::path("/h/.config/Quenzo/reglages.txt")},
        {"XDG alone", std::nullopt, "/x", fs::path("/x/Quenzo/reglages.txt")},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"empty HOME", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.home) ::setenv("HOME", c.home->c_str(), 1);
        else ::unsetenv("HOME");
        if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(config::settings_path(), c.expected);
    }
}

TEST_F(Settings, WithoutAnyFolderNothingIsReadOrStored) {
    write_bytes(settings_file(), "fondu=3");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    {
        auto settings = open();
        EXPECT_EQ(settings.read("fondu"), std::nullopt);
        EXPECT_EQ(settings.text(), "");
        EXPECT_FALSE(settings.file());
        settings.write("fondu", "6");
        settings.replace("x=1");
    }
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    EXPECT_EQ(read_bytes(settings_file()), "fondu=3");
}

TEST_F(Settings, EarlierFolderIsCopiedOnceWhenTheFileIsMissing) {
    const fs::path earlier = home / ".config" / "Ambrelle Quenzo" / "reglages.txt";
    write_bytes(earlier, "fondu=6\nxml=/ancien.xml");
    EXPECT_EQ(open().read("fondu"), "6");
    EXPECT_EQ(read_bytes(settings_file()), "fondu=6\nxml=/ancien.xml");
    EXPECT_EQ(read_bytes(earlier), "fondu=6\nxml=/ancien.xml");  // left in place

    // Both exist: the earlier one is ignored.
    write("fondu", "3");
    write_bytes(earlier, "fondu=10");
    EXPECT_EQ(open().read("fondu"), "3");

    // The file went missing: copied again at the next call.
    fs::remove(settings_file());
    EXPECT_EQ(open().read("fondu"), "10");
}

TEST_F(Settings, EarlierFolderUsedUnderHomeToo) {
    ::unsetenv("XDG_CONFIG_HOME");
    write_bytes(home / ".config" / "Ambrelle Quenzo" / "reglages.txt", "midi_pitch=haut_plus");
    EXPECT_EQ(open().read(config::KEY_MIDI_PITCH), "haut_plus");
    EXPECT_TRUE(fs::exists(settings_file()));
}

TEST(SettingsKeys, GraphicEqKeyIsTheLowerCaseDeckLetter) {
    EXPECT_EQ(config::geq_key('A'), "egaliseur_a");
    EXPECT_EQ(config::geq_key('B'), "egaliseur_b");
    EXPECT_EQ(config::geq_key('b'), "egaliseur_b");
}

}  // namespace
