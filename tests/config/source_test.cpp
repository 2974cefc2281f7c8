/*
 * Checks config::source_from_settings against a settings file written into a temporary home. The
 * source key picks the dossier or the xml key, and any other or missing value counts as xml. A
 * path comes back only when the key it names exists on disk. Each case rewrites the file from
 * scratch, or leaves it absent, before Settings::open reads it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/source.h"
#include "config/temp_home.h"

namespace {

namespace fs = std::filesystem;

class SourceFromSettings : public testing_support::TempHome {};

TEST_F(SourceFromSettings, PicksTheKeyNamedBySourceAndNeedsAnEntryOnDisk) {
    const fs::path folder = home / "Musique";
    const fs::path xml = home / "lib=1.xml";
    fs::create_directories(folder);
    write_bytes(xml, "<x/>");
    const std::string f = folder.string(), x = xml.string();
    // A folder whose name holds literal backslashes. A value naming it is taken as written, while
    // the escaped value of the last case resolves to the folder with a raw byte in its name.
    const fs::path older = home / "Face\\x41\\n";
    const fs::path latin1 = home / "Caf\xe9";
    fs::create_directories(older);
    fs::create_directories(latin1);
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"folder", "source=dossier\ndossier=" + f + "\nxml=" + x, folder},
        {"xml", "source=xml\ndossier=" + f + "\nxml=" + x, xml},
        {"source absent counts as xml", "dossier=" + f + "\nxml=" + x, xml},
        {"other source value counts as xml", "source=Dossier\ndossier=" + f + "\nxml=" + x, xml},
        {"dossier without its key, xml present", "source=dossier\nxml=" + x, std::nullopt},
        {"deleted folder", "source=dossier\ndossier=" + f + "/parti", std::nullopt},
        {"empty value", "source=xml\nxml=", std::nullopt},
        {"first source line wins", "source=dossier\nsource=xml\ndossier=" + f, folder},
        // Written by an earlier version, as it stood: a backslash in the name is no escape.
        {"an earlier file, a backslash in the name", "source=dossier\ndossier=" + older.string(), older},
        {"an escaped name", "source=dossier\ndossier=" + (home / "Caf\\xe9").string(), latin1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The error_code overload keeps a missing file from throwing, so the first case starts
        // with no file at all.
        fs::remove(settings_file(), ec);
        if (c.file) write_bytes(settings_file(), *c.file);
        EXPECT_EQ(config::source_from_settings(config::Settings::open(settings_file())), c.expected);
    }
}

}  // namespace
