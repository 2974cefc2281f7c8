/*
 * Checks the configuration text format and its file access. export_text writes a fixed header
 * line, then a [reglages] section and a [midi] section. import_text splits such text back into
 * settings and MIDI map, refusing text that lacks the header or holds nothing after it.
 * read_text_file and write_text_file report their failures with French messages. Export followed
 * by import is tested to give back the same settings and map.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "config/config_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Import requires this exact first line, em dash included; a hyphen in its place is refused.
const std::string HEADER = "# Quenzo — configuration\n";

TEST(ConfigExport, WritesBothSectionsWithTheirNonBlankLines) {
    struct Case {
        const char* name;
        std::string settings;
        std::string midi;
        std::string expected;
    };
    // Lines with only spaces or tabs are left out, while spaces around kept lines survive. Every
    // line, even the last, ends with a line feed, and carriage returns are dropped.
    const Case cases[] = {
        {"empty settings and map: three lines", "", "", HEADER + "[reglages]\n[midi]\n"},
        {"trailing spaces kept, a line of spaces left out", "dossier=/Musique  \n   \nfondu=3", "",
         HEADER + "[reglages]\ndossier=/Musique  \nfondu=3\n[midi]\n"},
        {"leading spaces kept, blank and tab-only lines left out", "  a=1\n\n\t\nb=2\n", "",
         HEADER + "[reglages]\n  a=1\nb=2\n[midi]\n"},
        {"carriage returns dropped", "a=1\r\nb=2\r\n", "Play(0)\t144\t0\t11\t0\r\n",
         HEADER + "[reglages]\na=1\nb=2\n[midi]\nPlay(0)\t144\t0\t11\t0\n"},
        {"map lines after [midi], in order", "fondu=3\n",
         "Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t8\t0\n",
         HEADER + "[reglages]\nfondu=3\n[midi]\nPlay(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t8\t0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(config::export_text(c.settings, c.midi), c.expected);
    }
}

TEST(ConfigImport, SplitsTheSectionsOfAConfiguration) {
    struct Case {
        const char* name;
        std::string text;
        std::string settings;
        std::string midi;
    };
    // Section lines are matched after trimming and only in lowercase. Lines before any section are
    // settings, a section that comes back appends to what it already holds, and whatever follows
    // the header on its own line is ignored.
    const Case cases[] = {
        {"an export of nothing", HEADER + "[reglages]\n[midi]\n", "", ""},
        {"both sections", HEADER + "[reglages]\na=1\n[midi]\nPlay(0)\t144\t0\t11\t0\n", "a=1\n",
         "Play(0)\t144\t0\t11\t0\n"},
        {"more text after the header", "# Quenzo — configuration de la soirée\n[reglages]\na=1\n", "a=1\n", ""},
        {"lines before [reglages] are settings", HEADER + "x=0\n[reglages]\na=1\n[midi]\nm\n", "x=0\na=1\n", "m\n"},
        {"no section at all: all settings", HEADER + "a=1\nb=2", "a=1\nb=2\n", ""},
        {"[MIDI] in capitals stays in the settings", HEADER + "[reglages]\na=1\n[MIDI]\nPlay(0)\t144\t0\t11\t0\n",
         "a=1\n[MIDI]\nPlay(0)\t144\t0\t11\t0\n", ""},
        {"midi without brackets is a line", HEADER + "midi\n", "midi\n", ""},
        {"sections trimmed, lines kept untrimmed", HEADER + "  [reglages] \n a=1 \n\t[midi]\t\n m \n", " a=1 \n",
         " m \n"},
        {"sections come back and add up", HEADER + "[midi]\nm1\n[reglages]\na=1\n[midi]\nm2\n", "a=1\n", "m1\nm2\n"},
        {"blank lines and CR LF", HEADER + "[reglages]\r\n\r\na=1\r\n   \r\n[midi]\r\nm\r\n", "a=1\n", "m\n"},
        {"the header's own line is never a setting", "# Quenzo — configuration a=1\nb=2\n", "b=2\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = config::import_text(c.text);
        ASSERT_TRUE(parts) << parts.error();
        EXPECT_EQ(parts->settings, c.settings);
        EXPECT_EQ(parts->midi, c.midi);
    }
}

TEST(ConfigImport, RefusesWhatIsNotAConfiguration) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view error;
    };
    // Section lines alone count as content: the header with only [reglages] and [midi] imports as
    // empty, while the header followed by nothing or by blank lines is EMPTY_CONFIG.
    const Case cases[] = {
        {"empty", "", config::NOT_A_CONFIG},
        {"blank line before the header", "\n" + HEADER + "[reglages]\na=1\n", config::NOT_A_CONFIG},
        {"space before the header", " " + HEADER, config::NOT_A_CONFIG},
        {"a settings file", "fondu=3\nsource=dossier\n", config::NOT_A_CONFIG},
        {"header without its accent", "# Quenzo - configuration\n[reglages]\n", config::NOT_A_CONFIG},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), config::NOT_A_CONFIG},
        {"the header alone", HEADER, config::EMPTY_CONFIG},
        {"the header without line feed", "# Quenzo — configuration", config::EMPTY_CONFIG},
        {"the header and blank lines", HEADER + "\n  \n\r\n", config::EMPTY_CONFIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = config::import_text(c.text);
        ASSERT_FALSE(parts);
        EXPECT_EQ(parts.error(), c.error);
    }
}

// The settings hold an empty value, spaces inside a value, an accented letter and a semicolon
// list, and the round trip must keep every one of them byte for byte.
TEST(ConfigImport, GivesBackWhatWasExported) {
    const std::string settings = "son_sortie=\ncasque=meme\ndossier= /Musique à moi \negaliseur_a=1;1.5,-2.0\n";
    const std::string midi = "Play(0)\t144\t0\t11\t0\nJog(1)\t176\t1\t33\t1\n";
    const auto parts = config::import_text(config::export_text(settings, midi));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->settings, settings);
    EXPECT_EQ(parts->midi, midi);
}

class ConfigFiles : public ::testing::Test {
protected:
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = dir.path() / name;
        // The unnamed stream is closed at the end of the statement, so the bytes are on disk
        // before the path is returned; binary mode keeps them untranslated.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    test_support::TempDir dir;
};

TEST_F(ConfigFiles, ReadsUtf8TextWhole) {
    const std::string text = HEADER + "[reglages]\ndossier=/Musique/Été\n[midi]\n";
    const auto read = config::read_text_file(file("a.quenzo", text));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, text);
}

TEST_F(ConfigFiles, RefusesFilesThatCannotBeAConfiguration) {
    const fs::path big = file("big.quenzo", "");
    // 50 << 20 is 52,428,800 bytes; truncate extends the empty file to that length, enough to hit
    // the size refusal.
    ASSERT_EQ(::truncate(big.c_str(), 50 << 20), 0);
    // This file gets no permission bits next, so reading it is refused to a user who is not root;
    // that check runs after the table.
    const fs::path locked = file("locked.quenzo", HEADER);
    ::chmod(locked.c_str(), 0);
    struct Case {
        const char* name;
        fs::path path;
        std::string error;
    };
    // The single bytes for the accented letters are not valid UTF-8. /dev/zero reports no size and
    // never ends, and it is refused as too big rather than read.
    const Case cases[] = {
        {"missing", dir.path() / "absent.quenzo", "aucun fichier de ce nom"},
        {"a folder", dir.path(), "c'est un dossier"},
        {"50 MB", big, "fichier trop volumineux pour une configuration"},
        {"not UTF-8", file("latin1.quenzo", HEADER + "dossier=/Musique/\xC9t\xE9\n"), "ce n'est pas un texte UTF-8"},
        {"a device without a size", "/dev/zero", "fichier trop volumineux pour une configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = config::read_text_file(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
    if (::geteuid() != 0) {  // root reads any file
        const auto read = config::read_text_file(locked);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "accès refusé");
    }
}

TEST_F(ConfigFiles, WritesReplacingAFileOrSaysWhyNot) {
    const fs::path path = file("Ma configuration.quenzo", "an older, longer configuration text");
    // Replacing a longer text with "new" must leave exactly those three bytes, with no tail of the
    // old content.
    ASSERT_TRUE(config::write_text_file(path, "new"));
    EXPECT_EQ(*config::read_text_file(path), "new");

    const auto into_missing = config::write_text_file(dir.path() / "absent" / "x.quenzo", "x");
    ASSERT_FALSE(into_missing);
    EXPECT_EQ(into_missing.error(), "dossier introuvable");
    const auto onto_folder = config::write_text_file(dir.path(), "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error(), "c'est un dossier");
}

}  // namespace
