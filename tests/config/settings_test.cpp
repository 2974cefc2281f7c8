#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.h"
#include "config/settings_keys.h"
#include "config/temp_home.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

class Settings : public TempHome {};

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
        EXPECT_EQ(config::settings_read(c.key), c.expected);
    }
}

TEST_F(Settings, MissingFileReadsAbsentAndEmpty) {
    EXPECT_EQ(config::settings_read("fondu"), std::nullopt);
    EXPECT_EQ(config::settings_all(), "");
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
        config::settings_write(c.key, c.value);
        EXPECT_EQ(read_bytes(settings_file()), c.after);
        EXPECT_EQ(config::settings_read(c.key), c.value);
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
        config::settings_write(key, value);
        EXPECT_EQ(read_bytes(settings_file()), before);
        EXPECT_EQ(config::settings_read("dossier"), "/Musique");
        EXPECT_EQ(config::settings_read("fondu"), "3");
    }
}

TEST_F(Settings, WriteReplacesTheFileWholeNeverInPlace) {
    write_bytes(settings_file(), "a=1\nfondu=3");
    // A second name for the old file: an in-place rewrite would change what it shows.
    const fs::path old_link = home / "ancien.txt";
    ASSERT_EQ(::link(settings_file().c_str(), old_link.c_str()), 0);
    config::settings_write("fondu", "6");
    EXPECT_EQ(read_bytes(old_link), "a=1\nfondu=3");
    EXPECT_EQ(read_bytes(settings_file()), "a=1\nfondu=6");
    for (const auto& entry : fs::directory_iterator(settings_dir())) {
        EXPECT_EQ(entry.path().filename(), "reglages.txt") << "leftover " << entry.path();
    }

    ASSERT_EQ(::unlink(old_link.c_str()), 0);
    ASSERT_EQ(::link(settings_file().c_str(), old_link.c_str()), 0);
    config::settings_replace("b=2\n");
    EXPECT_EQ(read_bytes(old_link), "a=1\nfondu=6");
    EXPECT_EQ(read_bytes(settings_file()), "b=2\n");
}

TEST_F(Settings, WriteKeepsPermissionsAndSymbolicLinks) {
    write_bytes(settings_file(), "fondu=3");
    ASSERT_EQ(::chmod(settings_file().c_str(), 0600), 0);
    config::settings_write("fondu", "6");
    EXPECT_EQ(fs::status(settings_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A settings file kept elsewhere through a link.
    const fs::path kept = home / "dotfiles" / "reglages.txt";
    write_bytes(kept, "fondu=3");
    fs::remove(settings_file());
    fs::create_symlink(kept, settings_file());
    config::settings_write("fondu", "10");
    config::settings_write("xml", "/a.xml");
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(read_bytes(kept), "fondu=10\nxml=/a.xml");
    config::settings_replace("x=1");
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(read_bytes(kept), "x=1");
}

TEST_F(Settings, FailedWriteLeavesTheOldFile) {
    write_bytes(settings_file(), "fondu=3\n");
    {
        // A full disk: the temporary file cannot take the text.
        const test_support::FileSizeLimit full(4);
        ASSERT_TRUE(full.ok());
        config::settings_write("fondu", "6");
        config::settings_replace("fondu=9\n");
    }
    EXPECT_EQ(read_bytes(settings_file()), "fondu=3\n");
    EXPECT_EQ(test_support::names_in(settings_dir()), std::set<std::string>{"reglages.txt"});
}

TEST_F(Settings, UnreadableFileIsNotOverwritten) {
    // A folder where the file should be cannot be read as text; a write must not replace it.
    fs::create_directories(settings_file());
    write_bytes(settings_file() / "garde", "x");
    config::settings_write("fondu", "6");
    EXPECT_TRUE(fs::is_directory(settings_file()));
    EXPECT_EQ(read_bytes(settings_file() / "garde"), "x");
    EXPECT_EQ(config::settings_read("fondu"), std::nullopt);
}

TEST_F(Settings, ReplaceWritesTheTextUnchanged) {
    write_bytes(settings_file(), "fondu=3");
    const std::string text = "# importe\r\nfondu=6\n\nxml=/a=b\n";
    config::settings_replace(text);
    EXPECT_EQ(read_bytes(settings_file()), text);
    EXPECT_EQ(config::settings_all(), text);
    EXPECT_EQ(config::settings_read("fondu"), "6");
}

TEST_F(Settings, CaptureModeReadsButNeverWrites) {
    const std::string before = "fondu=3\r\nfondu=4\n";
    write_bytes(settings_file(), before);
    ::setenv("QUENZO_CAPTURE", "", 1);  // set, even empty
    config::settings_write("fondu", "6");
    config::settings_write("nouveau", "1");
    config::settings_replace("x=1");
    EXPECT_EQ(read_bytes(settings_file()), before);
    EXPECT_EQ(config::settings_read("fondu"), "3");
    EXPECT_EQ(config::settings_all(), before);

    fs::remove(settings_file());
    config::settings_write("fondu", "6");
    EXPECT_FALSE(fs::exists(settings_file()));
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
    EXPECT_EQ(config::settings_read("fondu"), std::nullopt);
    EXPECT_EQ(config::settings_all(), "");
    config::settings_write("fondu", "6");
    config::settings_replace("x=1");
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    EXPECT_EQ(read_bytes(settings_file()), "fondu=3");
}

TEST_F(Settings, EarlierFolderIsCopiedOnceWhenTheFileIsMissing) {
    const fs::path earlier = home / ".config" / "Ambrelle Quenzo" / "reglages.txt";
    write_bytes(earlier, "fondu=6\nxml=/ancien.xml");
    EXPECT_EQ(config::settings_read("fondu"), "6");
    EXPECT_EQ(read_bytes(settings_file()), "fondu=6\nxml=/ancien.xml");
    EXPECT_EQ(read_bytes(earlier), "fondu=6\nxml=/ancien.xml");  // left in place

    // Both exist: the earlier one is ignored.
    config::settings_write("fondu", "3");
    write_bytes(earlier, "fondu=10");
    EXPECT_EQ(config::settings_read("fondu"), "3");

    // The file went missing: copied again at the next call.
    fs::remove(settings_file());
    EXPECT_EQ(config::settings_read("fondu"), "10");
}

TEST_F(Settings, EarlierFolderUsedUnderHomeToo) {
    ::unsetenv("XDG_CONFIG_HOME");
    write_bytes(home / ".config" / "Ambrelle Quenzo" / "reglages.txt", "midi_pitch=haut_plus");
    EXPECT_EQ(config::settings_read(config::KEY_MIDI_PITCH), "haut_plus");
    EXPECT_TRUE(fs::exists(settings_file()));
}

TEST(SettingsKeys, GraphicEqKeyIsTheLowerCaseDeckLetter) {
    EXPECT_EQ(config::geq_key('A'), "egaliseur_a");
    EXPECT_EQ(config::geq_key('B'), "egaliseur_b");
    EXPECT_EQ(config::geq_key('b'), "egaliseur_b");
}

}  // namespace
