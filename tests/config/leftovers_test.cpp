// The temporary files a save cut short leaves in the settings folder go at the next start, and
// nothing else: never a user's file, a link, a folder, nor a temporary file that another running
// program may still be writing.

#include "config/leftovers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "config/file_io.h"
#include "support/held_disk.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::names_in;

bool ours(std::string_view name) {
    return name == "analyses.tsv" || name == "reglages.txt" || name == "midi.tsv" || name == "cache-dossier.tsv" ||
           name == "analyses-illisible-2.tsv";
}

class Leftovers : public ::testing::Test {
protected:
    fs::path folder() const { return dir.path() / "Quenzo"; }
    // A file named `name` in the folder, last changed `age` ago.
    void file(const std::string& name, std::chrono::seconds age = 0s) {
        fs::create_directories(folder());
        std::ofstream(folder() / name) << "x";
        const auto when = std::chrono::system_clock::now() - age;
        const auto since = when.time_since_epoch();
        const timespec times[2] = {
            {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0},
            {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / name).c_str(), times, 0), 0);
    }
    config::FolderMark start() { return config::mark_and_clear(folder(), ours); }

    test_support::TempDir dir;
};

TEST_F(Leftovers, AStartAloneRemovesEveryTemporaryOfItsFilesAndNothingElse) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {".analyses.tsv.abcd1234.tmp", true},
        {".reglages.txt.zzzzzzzz.tmp", true},
        {".midi.tsv.0a1b2c3d.tmp", true},
        {".cache-dossier.tsv.00000000.tmp", true},
        {".analyses-illisible-2.tsv.aaaaaaaa.tmp", true},
        {"analyses.tsv", false},
        {".analyses.tsv.abcd123.tmp", false},        // seven letters
        {".analyses.tsv.abcd12345.tmp", false},      // nine
        {".analyses.tsv.ABCD1234.tmp", false},       // capitals
        {".analyses.tsv.abcd_234.tmp", false},
        {".analyses.tsv.abcd1234.tmp.bak", false},
        {".analyses.tsv.abcd1234.TMP", false},
        {"analyses.tsv.abcd1234.tmp", false},        // not hidden
        {".photo.jpg.abcd1234.tmp", false},          // not a file of ours
        {".analyses.tsv.bak.abcd1234.tmp", false},
        {".abcd1234.tmp", false},
        {".tsv.abcd1234.tmp", false},
    };
    std::set<std::string> kept;
    for (const Case& c : cases) {
        file(c.name);
        if (!c.removed) kept.insert(c.name);
    }
    // Never a link (nor what it names), a folder, or anything in a folder below.
    file("cible");
    fs::create_symlink(folder() / "cible", folder() / ".midi.tsv.qwertyui.tmp");
    fs::create_directory(folder() / ".reglages.txt.abcdefgh.tmp");
    fs::create_directory(folder() / "sous");
    std::ofstream(folder() / "sous" / ".analyses.tsv.abcd1234.tmp") << "x";
    kept.insert({"cible", ".midi.tsv.qwertyui.tmp", ".reglages.txt.abcdefgh.tmp", "sous"});

    const config::FolderMark mark = start();
    EXPECT_TRUE(mark.held());
    EXPECT_EQ(names_in(folder()), kept);
    EXPECT_TRUE(fs::exists(folder() / "sous" / ".analyses.tsv.abcd1234.tmp"));
}

// While another program marks the folder, a temporary file may be one it is writing: only those
// unchanged for an hour go. Once it has ended, the next start removes the others too.
TEST_F(Leftovers, WhileAnotherRunsOnlyTheOnesUnchangedForAnHourGo) {
    std::optional<config::FolderMark> other = start();
    ASSERT_TRUE(other->held());
    file(".analyses.tsv.aaaaaaaa.tmp", 0s);
    file(".analyses.tsv.bbbbbbbb.tmp", 59min);
    file(".analyses.tsv.cccccccc.tmp", 61min);
    file(".reglages.txt.dddddddd.tmp", 5h);
    {
        const config::FolderMark mark = start();
        EXPECT_TRUE(mark.held()) << "two programs mark the folder at once";
        EXPECT_EQ(names_in(folder()), (std::set<std::string>{".analyses.tsv.aaaaaaaa.tmp", ".analyses.tsv.bbbbbbbb.tmp"}));
    }
    EXPECT_EQ(names_in(folder()).size(), 2u) << "the other still runs";
    other.reset();
    const config::FolderMark alone = start();
    EXPECT_TRUE(names_in(folder()).empty());
}

// A program writing its file while another starts: its temporary file, on the way to the disk,
// stays, and its save ends whole.
TEST_F(Leftovers, AWriteUnderWayIsNeverTakenForALeftover) {
    const config::FolderMark writer = start();
    std::future<std::expected<void, std::string>> saved;
    {
        support::HeldDisk disk;
        saved = std::async(std::launch::async, [&] { return config::replace_file(folder() / "analyses.tsv", "neuf\n"); });
        ASSERT_TRUE(disk.reached(10s));
        ASSERT_EQ(names_in(folder()).size(), 1u);
        const config::FolderMark starting = start();
        EXPECT_EQ(names_in(folder()).size(), 1u) << "the temporary file of the save under way stays";
    }
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"analyses.tsv"});
}

TEST_F(Leftovers, TheFolderIsMadeWhenMissing) {
    ASSERT_FALSE(fs::exists(folder()));
    const config::FolderMark mark = start();
    EXPECT_TRUE(mark.held());
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(config::mark(dir.path() / "absent").held()) << "a mark alone makes nothing";
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

}  // namespace
