#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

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
        EXPECT_EQ(platform::same_path(c.b, c.a), c.same) << c.b << " · " << c.a;
    }
}

TEST(IsFolder, FollowsLinksAndSaysNoForAnythingElse) {
    test_support::TempDir dir;
    const fs::path folder = dir.path() / "Musique";
    fs::create_directories(folder);
    std::ofstream(dir.path() / "piste.wav") << "RIFF";
    fs::create_directory_symlink(folder, dir.path() / "lien");
    fs::create_symlink(dir.path() / "parti", dir.path() / "lien cassé");

    EXPECT_TRUE(platform::is_folder(folder));
    EXPECT_TRUE(platform::is_folder(folder.string() + "/"));
    EXPECT_TRUE(platform::is_folder(dir.path() / "lien"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "piste.wav"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "lien cassé"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "absent"));
    EXPECT_FALSE(platform::is_folder(dir.path() / "piste.wav" / "dessous"));
}

}  // namespace
