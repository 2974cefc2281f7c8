// The one way files are written for the user: the file that a symbolic link names is replaced and
// the link stays, permissions are kept, whatever has the temporary name is never written through,
// and a failed save leaves the file and its folder as they were, saying why in French.

#include "config/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `folder`.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ReplaceFile : public ::testing::Test {
protected:
    fs::path saved() const { return dir.path() / "Quenzo" / "midi.tsv"; }
    fs::path kept() const { return dir.path() / "dotfiles" / "midi.tsv"; }
    std::expected<void, std::string> save(const std::string& text) {
        return config::replace_file(saved(), saved().parent_path() / "midi.tsv.tmp", text, true);
    }
    test_support::TempDir dir;
};

TEST_F(ReplaceFile, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
    struct Case {
        const char* name;
        fs::path link;           // what the saved path links to
        std::optional<fs::path> second;  // a second link on the way, to `kept()`
        bool target_exists;
    };
    const Case cases[] = {
        {"absolute", "", std::nullopt, true},
        {"relative", "../dotfiles/midi.tsv", std::nullopt, true},
        {"two links", "../liens/midi.tsv", "../dotfiles/midi.tsv", true},
        {"to a file not made yet", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "Quenzo");
        fs::remove_all(dir.path() / "dotfiles");
        fs::remove_all(dir.path() / "liens");
        fs::create_directories(saved().parent_path());
        fs::create_directories(kept().parent_path());
        if (c.target_exists) put(kept(), "ancien");
        if (c.second) {
            fs::create_directories(dir.path() / "liens");
            fs::create_symlink(*c.second, dir.path() / "liens" / "midi.tsv");
        }
        fs::create_symlink(c.link.empty() ? kept() : c.link, saved());

        ASSERT_TRUE(save("nouveau"));
        EXPECT_TRUE(fs::is_symlink(saved()));
        EXPECT_EQ(bytes_of(kept()), "nouveau");
        EXPECT_EQ(bytes_of(saved()), "nouveau");
        EXPECT_EQ(names_in(saved().parent_path()), std::set<std::string>{"midi.tsv"});
        EXPECT_EQ(names_in(kept().parent_path()), std::set<std::string>{"midi.tsv"});
    }
}

TEST_F(ReplaceFile, LinksInALoopAreRefusedAndNothingIsMade) {
    fs::create_directories(saved().parent_path());
    fs::create_symlink("boucle", saved());
    fs::create_symlink("midi.tsv", saved().parent_path() / "boucle");
    const auto written = save("nouveau");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "liens symboliques en boucle");
    EXPECT_EQ(names_in(saved().parent_path()), (std::set<std::string>{"boucle", "midi.tsv"}));
}

TEST_F(ReplaceFile, KeepsTheOldFilesPermissionsAndGivesANewOneTheUsualOnes) {
    const mode_t umask_before = ::umask(022);
    put(saved(), "ancien");
    ASSERT_EQ(::chmod(saved().c_str(), 0640), 0);
    ASSERT_TRUE(save("nouveau"));
    struct stat st {};
    ASSERT_EQ(::stat(saved().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    fs::remove(saved());
    ASSERT_TRUE(save("nouveau"));
    ASSERT_EQ(::stat(saved().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(umask_before);
}

TEST_F(ReplaceFile, WhatHasTheTemporaryNameIsReplacedNeverWrittenThrough) {
    const fs::path elsewhere = dir.path() / "précieux.txt";
    put(elsewhere, "à garder");
    put(saved(), "ancien");
    fs::create_symlink(elsewhere, saved().parent_path() / "midi.tsv.tmp");
    ASSERT_TRUE(save("nouveau"));
    EXPECT_EQ(bytes_of(elsewhere), "à garder");
    EXPECT_EQ(bytes_of(saved()), "nouveau");

    put(saved().parent_path() / "midi.tsv.tmp", "laissé par une session arrêtée, plus long que le texte");
    ASSERT_TRUE(save("encore"));
    EXPECT_EQ(bytes_of(saved()), "encore");
    EXPECT_EQ(names_in(saved().parent_path()), std::set<std::string>{"midi.tsv"});
}

TEST_F(ReplaceFile, AFailedSaveSaysWhyAndLeavesTheFolderAsItWas) {
    put(dir.path() / "dossier" / "midi.tsv" / "garde", "x");
    put(dir.path() / "occupé" / "midi.tsv", "ancien");
    fs::create_directories(dir.path() / "occupé" / "midi.tsv.tmp");
    struct Case {
        const char* name;
        fs::path path;
        const char* error;
        std::set<std::string> after;  // the names in the folder after the save
    };
    const Case cases[] = {
        {"a folder in the file's place", dir.path() / "dossier" / "midi.tsv", "c'est un dossier", {"midi.tsv"}},
        {"a folder in the temporary file's place", dir.path() / "occupé" / "midi.tsv", "écriture impossible",
         {"midi.tsv", "midi.tsv.tmp"}},
        {"no folder", dir.path() / "absent" / "midi.tsv", "dossier introuvable", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = config::replace_file(c.path, c.path.parent_path() / "midi.tsv.tmp", "nouveau", true);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        if (fs::exists(c.path.parent_path())) {
            EXPECT_EQ(names_in(c.path.parent_path()), c.after);
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
    EXPECT_EQ(bytes_of(dir.path() / "dossier" / "midi.tsv" / "garde"), "x");
    EXPECT_EQ(bytes_of(dir.path() / "occupé" / "midi.tsv"), "ancien");
}

}  // namespace
