/*
 * Checks the path helpers against fixed strings and against real entries made in a fresh TempDir.
 * without_trailing_separator and same_path are fed strings only. is_folder and open_file_path are
 * tried on files, folders and links created on disk. For open_file_path, each case gets its own
 * scratch folder, so one case's renames or removals never touch the next.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/files/paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Trailing slashes, doubled slashes and "." parts are all dropped, so "/m/./Musique/" gives
// "/m/Musique". The root "/" is kept as "/" rather than becoming empty.
TEST(WithoutTrailingSeparator, LeavesTheFolderItsName) {
    struct Case {
        const char* given;
        const char* kept;
    };
    for (const Case& c : {Case{"/m/Musique", "/m/Musique"}, Case{"/m/Musique/", "/m/Musique"},
                          Case{"/m/Musique//", "/m/Musique"}, Case{"/m/Musique/.", "/m/Musique"},
                          Case{"/m/./Musique/", "/m/Musique"}, Case{"Musique/", "Musique"}, Case{"/", "/"}}) {
        EXPECT_EQ(platform::without_trailing_separator(c.given), fs::path(c.kept)) << c.given;
    }
}

// Letter case, an added suffix, relative against absolute, and a parent against its child all
// count as different paths.
TEST(SamePath, OnlySeparatorsMayDiffer) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : {Case{"/m/Musique", "/m/Musique", true}, Case{"/m/Musique/", "/m/Musique", true},
                          Case{"/m/Musique", "/m/Musique//", true}, Case{"/m/Musique/.", "/m//Musique/", true},
                          Case{"/m/./Musique", "/m/Musique", true}, Case{"/", "//", true},
                          Case{"Musique/", "Musique", true}, Case{"/m/Musique", "/m/musique", false},
                          Case{"/m/Musique", "/m/Musique 2", false}, Case{"/m/Musique", "m/Musique", false},
                          Case{"/m/Musique/a.xml", "/m/Musique", false}, Case{"/m", "/m/Musique", false}}) {
        EXPECT_EQ(platform::same_path(c.a, c.b), c.same) << c.a << " · " << c.b;
        // The pair is also checked in reverse, so same_path must give the same answer whichever
        // argument comes first.
        EXPECT_EQ(platform::same_path(c.b, c.a), c.same) << c.b << " · " << c.a;
    }
}

TEST(IsFolder, FollowsLinksAndSaysNoForAnythingElse) {
    test_support::TempDir dir;
    const fs::path folder = dir.path() / "Musique";
    fs::create_directories(folder);
    std::ofstream(dir.path() / "piste.wav") << "RIFF";
    // The second link points at "parti", which is never created, so that link is broken.
    fs::create_directory_symlink(folder, dir.path() / "lien");
    fs::create_symlink(dir.path() / "parti", dir.path() / "lien cassé");

    EXPECT_TRUE(platform::is_folder(folder));
    EXPECT_TRUE(platform::is_folder(folder.string() + "/"));
    EXPECT_TRUE(platform::is_folder(dir.path() / "lien"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "piste.wav"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "lien cassé"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "absent"));
    // A path that goes through a regular file as if it were a folder must give false, not an
    // error.
    EXPECT_FALSE(platform::is_folder(dir.path() / "piste.wav" / "dessous"));
}

TEST(OpenFilePath, FollowsTheFileWhereverItStillHasAName) {
    struct Case {
        const char* what;
        // Moves the file `file` in `dir` about; returns where it is now, or nothing when it has no name.
        std::function<std::optional<fs::path>(const fs::path& dir, const fs::path& file)> move;
    };
    const Case cases[] = {
        {"left where it is", [](const fs::path&, const fs::path& file) { return std::optional(file); }},
        {"folder renamed",
         [](const fs::path& dir, const fs::path&) {
             fs::rename(dir / "sets", dir / "sets du samedi");
             return std::optional(dir / "sets du samedi" / "mix à moi.wav");
         }},
        {"file renamed",
         [](const fs::path& dir, const fs::path& file) {
             fs::rename(file, dir / "sets" / "autre.wav");
             return std::optional(dir / "sets" / "autre.wav");
         }},
        {"folder removed",
         [](const fs::path& dir, const fs::path&) {
             fs::remove_all(dir / "sets");
             return std::optional<fs::path>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        fs::create_directories(dir.path() / "sets");
        const fs::path file = dir.path() / "sets" / "mix à moi.wav";
        // The descriptor is opened before the file is moved. open_file_path has only the
        // descriptor to go on, so it must report the file's current name, or nothing once
        // remove_all has left the still-open file with no name.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const auto expected = c.move(dir.path(), file);
        EXPECT_EQ(platform::open_file_path(fd), expected);
        ::close(fd);
    }
}

}  // namespace
