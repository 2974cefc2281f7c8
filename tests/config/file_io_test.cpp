// The one way files are written for the user: the file that a symbolic link names is replaced and
// the link stays, permissions are kept, writers of the same file at once never mix their texts, a
// name of any length can be saved, and a failed save leaves the file and its folder as they were,
// saying why in French.

#include "config/file_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/file_size_limit.h"
#include "support/held_disk.h"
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

using test_support::names_in;

class ReplaceFile : public ::testing::Test {
protected:
    fs::path saved() const { return dir.path() / "Quenzo" / "midi.tsv"; }
    fs::path kept() const { return dir.path() / "dotfiles" / "midi.tsv"; }
    std::expected<void, std::string> save(const std::string& text) {
        return config::replace_file(saved(), text);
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

// The temporary file's name grows from the file's: a name as long as the system allows still saves.
TEST_F(ReplaceFile, ANameOfTheLongestLengthSaves) {
    const fs::path longest = saved().parent_path() / (std::string(245, 'n') + ".quenzo");
    put(longest, "ancien");
    ASSERT_TRUE(config::replace_file(longest, "nouveau"));
    EXPECT_EQ(bytes_of(longest), "nouveau");
    EXPECT_EQ(names_in(longest.parent_path()), std::set<std::string>{longest.filename()});
}

TEST_F(ReplaceFile, AFailedSaveSaysWhyAndLeavesTheFolderAsItWas) {
    put(dir.path() / "dossier" / "midi.tsv" / "garde", "x");
    put(dir.path() / "plein" / "midi.tsv", "ancien");
    struct Case {
        const char* name;
        fs::path path;
        bool full_disk;  // a file may not grow past 4 bytes: the temporary file gets part of the text
        const char* error;
        std::set<std::string> after;  // the names in the folder after the save
    };
    const Case cases[] = {
        {"a folder in the file's place", dir.path() / "dossier" / "midi.tsv", false, "c'est un dossier", {"midi.tsv"}},
        {"a full disk", dir.path() / "plein" / "midi.tsv", true, "disque plein", {"midi.tsv"}},
        {"no folder", dir.path() / "absent" / "midi.tsv", false, "dossier introuvable", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::expected<void, std::string> written;
        {
            std::optional<test_support::FileSizeLimit> full;
            if (c.full_disk) {
                ASSERT_TRUE(full.emplace(4).ok());
            }
            written = config::replace_file(c.path, "nouveau");
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        if (fs::exists(c.path.parent_path())) {
            EXPECT_EQ(names_in(c.path.parent_path()), c.after);
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
    EXPECT_EQ(bytes_of(dir.path() / "dossier" / "midi.tsv" / "garde"), "x");
    EXPECT_EQ(bytes_of(dir.path() / "plein" / "midi.tsv"), "ancien");
}

// Two writers of the same file at once (two running instances, two threads) never share a
// temporary file: each save succeeds, a reader meanwhile only ever finds one whole text, and
// nothing is left beside the file.
TEST_F(ReplaceFile, WritersOfTheSameFileAtOnceNeverMixTheirTexts) {
    constexpr int WRITERS = 4;
    constexpr int SAVES = 40;
    constexpr std::size_t SIZE = 64 * 1024;
    put(saved(), std::string(SIZE, 'a'));
    // A whole text is SIZE times one writer's letter.
    const auto whole = [&](const std::optional<std::string>& bytes) {
        return bytes && bytes->size() == SIZE && (*bytes)[0] >= 'a' && (*bytes)[0] < 'a' + WRITERS &&
               bytes->find_first_not_of((*bytes)[0]) == std::string::npos;
    };
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing) {
            if (!whole(bytes_of(saved()))) ++torn;
        }
    });
    std::vector<std::string> errors(WRITERS);
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
            const std::string text(SIZE, static_cast<char>('a' + w));
            for (int i = 0; i < SAVES; ++i) {
                if (auto written = save(text); !written && errors[w].empty()) errors[w] = written.error();
            }
        });
    }
    for (auto& writer : writers) writer.join();
    writing = false;
    reader.join();
    for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(errors[w], "") << "writer " << w;
    EXPECT_EQ(torn, 0) << "reads that found a part or a mix";
    EXPECT_TRUE(whole(bytes_of(saved())));
    EXPECT_EQ(names_in(saved().parent_path()), std::set<std::string>{"midi.tsv"});
}

// A new file is made only where nothing is: a file, a folder, a link (even one to nothing), or a
// file made by another writer while the text goes to the disk, keep the name and nothing is
// written through them; nothing is left beside.
TEST(CreateFile, NeverWritesOverAnythingAlreadyThere) {
    test_support::TempDir dir;
    const fs::path folder = dir.path() / "Quenzo";
    put(folder / "fichier.tsv", "ancien");
    put(folder / "dossier.tsv" / "garde", "x");
    fs::create_symlink(folder / "fichier.tsv", folder / "lien.tsv");
    fs::create_symlink(folder / "nulle-part.tsv", folder / "lien-mort.tsv");
    struct Case {
        const char* name;
        bool taken;
        const char* error;  // empty: made
    };
    const Case cases[] = {
        {"nouveau.tsv", false, ""},
        {"fichier.tsv", true, "écriture impossible"},
        {"dossier.tsv", true, "écriture impossible"},
        {"lien.tsv", true, "écriture impossible"},
        {"lien-mort.tsv", true, "écriture impossible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = config::create_file(folder / c.name, "nouveau");
        if (*c.error == '\0') {
            ASSERT_TRUE(made);
            EXPECT_EQ(bytes_of(folder / c.name), "nouveau");
        } else {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().taken, c.taken);
            EXPECT_EQ(made.error().reason, c.error);
        }
    }
    EXPECT_EQ(bytes_of(folder / "fichier.tsv"), "ancien");
    EXPECT_FALSE(fs::exists(folder / "nulle-part.tsv"));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"nouveau.tsv", "fichier.tsv", "dossier.tsv", "lien.tsv",
                                                       "lien-mort.tsv"}));
    const auto missing = config::create_file(dir.path() / "absent" / "a.tsv", "x");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().taken);
    EXPECT_EQ(missing.error().reason, "dossier introuvable");

    // Made by another writer while this one's text was on its way to the disk.
    std::future<std::expected<void, config::NotCreated>> made;
    {
        support::HeldDisk disk;
        made = std::async(std::launch::async, [&] { return config::create_file(folder / "course.tsv", "le mien"); });
        ASSERT_TRUE(disk.reached(std::chrono::seconds(10)));
        put(folder / "course.tsv", "l'autre");
    }
    const auto raced = made.get();
    ASSERT_FALSE(raced);
    EXPECT_TRUE(raced.error().taken);
    EXPECT_EQ(bytes_of(folder / "course.tsv"), "l'autre");
    EXPECT_EQ(names_in(folder).size(), 6u) << "nothing left beside";
}

// The temporary file of a save on its way to the disk has a name the start's clean-up knows as
// the file's, and no other file's.
TEST(TemporaryName, TheNameOfASaveUnderWayIsKnownAsItsFiles) {
    test_support::TempDir dir;
    for (const std::string& name : {std::string("analyses.tsv"), std::string(250, 'n')}) {
        SCOPED_TRACE(name.size());
        const fs::path file = dir.path() / name;
        std::future<std::expected<void, std::string>> saved;
        {
            support::HeldDisk disk;
            saved = std::async(std::launch::async, [&] { return config::replace_file(file, "texte"); });
            ASSERT_TRUE(disk.reached(std::chrono::seconds(10)));
            const std::set<std::string> names = names_in(dir.path());
            ASSERT_EQ(names.size(), 1u);
            const std::string temporary = *names.begin();
            EXPECT_TRUE(config::is_temporary_name(temporary, name)) << temporary;
            EXPECT_FALSE(config::is_temporary_name(temporary, "analyses.ts"));
            EXPECT_FALSE(config::is_temporary_name(temporary, "midi.tsv"));
            EXPECT_FALSE(config::is_temporary_name(name, name));
        }
        EXPECT_TRUE(saved.get());
        fs::remove(file);
    }
}

}  // namespace
