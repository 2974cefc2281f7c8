#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/file_io.h"
#include "config/temp_home.h"
#include "memory/memory.h"
#include "memory/mtime.h"
#include "platform/text/utf8.h"
#include "support/file_permissions.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using memory::Memo;
using Cues = std::array<std::optional<double>, 4>;
using memory::Memory;

class MemoryTest : public testing_support::TempHome {
protected:
    fs::path tsv() const { return settings_dir() / "analyses.tsv"; }

    // Creates an audio file with the given modification time (seconds since the epoch).
    fs::path audio(const std::string& name, std::int64_t seconds) {
        fs::path p = home / "Musique" / name;
        write_bytes(p, "audio");
        set_mtime(p, seconds);
        return p;
    }
    static void set_mtime(const fs::path& p, std::int64_t seconds) {
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
};

TEST_F(MemoryTest, MtimeInWholeSecondsZeroOnError) {
    const fs::path a = audio("a.mp3", 1700000000);
    timespec times[2] = {{1700000000, 999999999}, {1700000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    EXPECT_EQ(memory::mtime(a), 1700000000u);  // fraction dropped
    const fs::path link = home / "lien.mp3";
    fs::create_symlink(a, link);
    set_mtime(a, 1600000000);
    EXPECT_EQ(memory::mtime(link), 1600000000u);  // link followed
    EXPECT_EQ(memory::mtime(home / "absent.mp3"), 0u);
    set_mtime(a, -100);
    EXPECT_EQ(memory::mtime(a), 0u);  // before 1970
}

TEST_F(MemoryTest, OpenReadsLinesLaterOnesWinning) {
    write_bytes(tsv(),
                "/m/a.mp3\t10\t120.000000\t0.100000\t1\t\t\t\t\r\n"
                "court\t1\t2\n"
                "\n"
                "/m/b.mp3\t+20\t\t0.000000\t\t5.000000\t\t\t\n"
                "/m//a.mp3\t11\t121.000000\t0.100000\t1\t\t\t\t\n"
                "/m/c.mp3\t30\t90\t0\t2\t\t\t\t");  // last line without LF
    Memory m = Memory::open(tsv());
    ASSERT_EQ(m.entries.size(), 3u);
    EXPECT_EQ(m.entries.at("/m/a.mp3").mtime, 11u);  // same path by components: later line wins
    EXPECT_EQ(m.entries.at("/m/a.mp3").memo.bpm, 121.0);
    EXPECT_EQ(m.entries.at("/m/b.mp3").mtime, 20u);
    EXPECT_EQ(m.entries.at("/m/b.mp3").memo.cues[0], 5.0);
    EXPECT_EQ(m.entries.at("/m/c.mp3").memo.key, 2);
    EXPECT_EQ(m.entries.at("/m/c.mp3").memo.cues[3], std::nullopt);
}

TEST_F(MemoryTest, CrLfLineEndsDoNotLeakIntoTheLastField) {
    write_bytes(tsv(), "/a\t1\t\t0\t\t\t\t\t7.5\r\n/b\t1\t\t0\t\t\t\t\t\r\n");
    Memory m = Memory::open(tsv());
    EXPECT_EQ(m.entries.at("/a").memo.cues[3], 7.5);
    EXPECT_EQ(m.entries.at("/b").memo.cues[3], std::nullopt);
}

TEST_F(MemoryTest, UnreadableFilesGiveAnEmptyMemory) {
    EXPECT_TRUE(Memory::open(tsv()).entries.empty());  // missing
    write_bytes(tsv(), "/caf\xe9\t1\t\t0\t\t\t\t\t\n/b\t1\t\t0\t\t\t\t\t\n");
    Memory m = Memory::open(tsv());
    EXPECT_TRUE(m.entries.empty());
    // The unreadable file is kept aside before the next save replaces it.
    EXPECT_EQ(read_bytes(settings_dir() / "analyses-illisible.tsv"), read_bytes(tsv()));
    EXPECT_TRUE(Memory::open(settings_dir()).entries.empty());  // a folder
}

// A damaged file is kept aside before anything replaces it, under a name nothing had: an earlier
// copy aside, a folder or a link in its place, are never written over. When no copy can be made
// (a full disk), the damaged file is never replaced: the session's analyses are not saved rather
// than every earlier one lost.
TEST_F(MemoryTest, ADamagedFileIsReplacedOnlyOnceKeptAside) {
    const std::string damaged = "/caf\xe9\t1\t\t0\t\t\t\t\t\n" + std::string(8192, 'x') + "\n";
    const fs::path first = settings_dir() / "analyses-illisible.tsv";
    const fs::path second = settings_dir() / "analyses-illisible-2.tsv";
    enum class Before { Nothing, EarlierCopy, Folder, Link };
    struct Case {
        const char* name;
        Before before;       // what holds the first copy's name
        bool full_disk;      // no file may grow past 1 KiB while the memory opens
        fs::path kept;       // where the copy goes; empty: nowhere
    };
    const Case cases[] = {
        {"copied aside", Before::Nothing, false, first},
        {"an earlier copy aside", Before::EarlierCopy, false, second},
        {"a folder in the copy's place", Before::Folder, false, second},
        {"a link in the copy's place", Before::Link, false, second},
        {"a full disk", Before::EarlierCopy, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(settings_dir());
        write_bytes(tsv(), damaged);
        std::set<std::string> names{"analyses.tsv"};
        if (c.before == Before::Folder) write_bytes(first / "garde", "x");
        if (c.before == Before::EarlierCopy) write_bytes(first, "copie d'une fois précédente");
        if (c.before == Before::Link) fs::create_symlink(home / "ailleurs.tsv", first);
        if (c.before != Before::Nothing) names.insert(first.filename());
        std::optional<Memory> m;
        {
            std::optional<test_support::FileSizeLimit> full;
            if (c.full_disk) {
                ASSERT_TRUE(full.emplace(1024).ok());
            }
            m = Memory::open(tsv());
        }
        EXPECT_TRUE(m->entries.empty());
        EXPECT_TRUE(m->insert(audio("a.mp3", 1000), Memo{128.0, {}, 0.0, {}}));
        EXPECT_TRUE(m->save());
        if (!c.kept.empty()) {
            names.insert(c.kept.filename());
            EXPECT_TRUE(read_bytes(c.kept) == damaged);
            EXPECT_EQ(Memory::open(tsv()).entries.size(), 1u) << "the next save replaces the damaged file";
        } else {
            EXPECT_TRUE(read_bytes(tsv()) == damaged) << "the damaged file is not replaced";
        }
        if (c.before == Before::EarlierCopy) {
            EXPECT_EQ(read_bytes(first), "copie d'une fois précédente");
        }
        if (c.before == Before::Link) {
            EXPECT_FALSE(fs::exists(home / "ailleurs.tsv")) << "nothing written through";
        }
        EXPECT_EQ(test_support::names_in(settings_dir()), names);
    }
}

// Each damaged memory met at a start is kept, under the next free name: a later one never
// replaces the copy of an earlier one.
TEST_F(MemoryTest, EachDamagedMemoryIsKeptAsideUnderANameOfItsOwn) {
    const std::vector<std::string> damaged = {"/un\xe9\t1\t\t0\t\t\t\t\t\n", "/deux\xff\n", "\xc3\n/trois\n"};
    write_bytes(settings_dir() / "analyses-illisible-3.tsv", "le fichier de quelqu'un");
    for (const std::string& text : damaged) {
        write_bytes(tsv(), text);
        Memory m = Memory::open(tsv());
        EXPECT_TRUE(m.path);
        EXPECT_TRUE(m.insert(audio("a.mp3", 1000), Memo{128.0, {}, 0.0, {}}));
        EXPECT_TRUE(m.save());
    }
    EXPECT_EQ(read_bytes(settings_dir() / "analyses-illisible.tsv"), damaged[0]);
    EXPECT_EQ(read_bytes(settings_dir() / "analyses-illisible-2.tsv"), damaged[1]);
    EXPECT_EQ(read_bytes(settings_dir() / "analyses-illisible-3.tsv"), "le fichier de quelqu'un");
    EXPECT_EQ(read_bytes(settings_dir() / "analyses-illisible-4.tsv"), damaged[2]);
    for (const char* name : {"analyses-illisible.tsv", "analyses-illisible-2.tsv", "analyses-illisible-10000.tsv"}) {
        EXPECT_TRUE(memory::is_kept_aside_name(name)) << name;
    }
    for (const char* name : {"analyses-illisible-1.tsv", "analyses-illisible-02.tsv", "analyses-illisible-.tsv",
                             "analyses-illisible-2.tsv.bak", "analyses.tsv", "analyses-illisible-x.tsv"}) {
        EXPECT_FALSE(memory::is_kept_aside_name(name)) << name;
    }
}

// Lines this version does not understand (fewer fields, as another version may write) are written
// back as they were read, in their order and ahead of the entries, once each however many saves
// follow; empty lines are not kept.
TEST_F(MemoryTest, LinesNotUnderstoodAreKeptAsTheyAre) {
    write_bytes(tsv(),
                "/m/b.mp3\t7\t120.000000\t0.000000\t\t\t\t\t\n"
                "court\t1\t2\r\n"
                "\n"
                "/m/c.mp3\t30\t90.000000\t0.000000\t2\t\t\t\n"
                "   \n"
                "# une note à la main\n"
                "/m/a.mp3\t5\t\t0.500000");
    Memory m = Memory::open(tsv());
    EXPECT_EQ(m.entries.size(), 1u);
    EXPECT_EQ(m.kept_lines(), (std::vector<std::string>{"court\t1\t2", "/m/c.mp3\t30\t90.000000\t0.000000\t2\t\t\t",
                                                         "   ", "# une note à la main", "/m/a.mp3\t5\t\t0.500000"}));
    EXPECT_TRUE(m.insert(audio("d.mp3", 1000), Memo{128.0, {}, 0.0, {}}));
    EXPECT_TRUE(m.save());
    const std::string expected = "court\t1\t2\n"
                                 "/m/c.mp3\t30\t90.000000\t0.000000\t2\t\t\t\n"
                                 "   \n"
                                 "# une note à la main\n"
                                 "/m/a.mp3\t5\t\t0.500000\n"
                                 "/m/b.mp3\t7\t120.000000\t0.000000\t\t\t\t\t\n" +
                                 (home / "Musique" / "d.mp3").string() + "\t1000\t128.000000\t0.000000\t\t\t\t\t\n";
    EXPECT_EQ(read_bytes(tsv()), expected);
    Memory again = Memory::open(tsv());
    EXPECT_TRUE(again.save());
    EXPECT_EQ(read_bytes(tsv()), expected) << "kept once, not once more at each save";
}

// A memory file that is there but cannot be read (no read right here; an I/O error alike) holds
// every earlier analysis: nothing of this session is saved over it, and it reads whole again once
// it can be read.
TEST_F(MemoryTest, AFileThatCannotBeReadIsNeverSavedOver) {
    const std::string earlier = "/m/a.mp3\t10\t120.000000\t0.100000\t1\t30.500000\t\t\t\n";
    write_bytes(tsv(), earlier);
    ASSERT_EQ(::chmod(tsv().c_str(), 0), 0);
    std::optional<Memory> m;
    {
        const test_support::FilePermissionsHold hold;
        ASSERT_TRUE(hold.ok());
        ASSERT_FALSE(config::read_file(tsv())) << "the file must be unreadable for this test";
        m = Memory::open(tsv());
        EXPECT_TRUE(m->entries.empty());
        EXPECT_TRUE(m->unreadable);
        EXPECT_TRUE(m->insert(audio("b.mp3", 1000), Memo{128.0, {}, 0.0, {}}));
        m->save();
    }
    m->save();  // even once the file could be read
    ASSERT_EQ(::chmod(tsv().c_str(), 0600), 0);
    EXPECT_EQ(read_bytes(tsv()), earlier);
    const Memory again = Memory::open(tsv());
    EXPECT_FALSE(again.unreadable);
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries.at("/m/a.mp3").memo.cues[0], 30.5);
    EXPECT_EQ(test_support::names_in(settings_dir()), std::set<std::string>{"analyses.tsv"});
}

TEST_F(MemoryTest, GetNeedsTheStoredModificationTime) {
    const fs::path a = audio("a.mp3", 1700000000);
    Memory m = Memory::open(tsv());
    EXPECT_EQ(m.get(a), nullptr);
    const Memo memo{124.0, {30.5, {}, {}, {}}, 0.2, 9};
    EXPECT_TRUE(m.insert(a, memo));
    EXPECT_EQ(m.entries.at(a).mtime, 1700000000u);
    ASSERT_NE(m.get(a), nullptr);
    EXPECT_EQ(*m.get(a), memo);
    EXPECT_NE(m.get(fs::path(home.string() + "//Musique//a.mp3")), nullptr);  // same components

    set_mtime(a, 1700000001);  // the file changed on disk
    EXPECT_EQ(m.get(a), nullptr);
    EXPECT_EQ(m.entries.count(a), 1u);  // the entry stays
}

TEST_F(MemoryTest, IdenticalReinsertChangesNothingNotEvenTheTime) {
    const fs::path a = audio("a.mp3", 1000);
    Memory m = Memory::open(tsv());
    const Memo memo{128.0, {}, 0.0, {}};
    EXPECT_TRUE(m.insert(a, memo));
    set_mtime(a, 2000);
    EXPECT_FALSE(m.insert(a, memo));
    EXPECT_EQ(m.entries.at(a).mtime, 1000u);
    EXPECT_EQ(m.get(a), nullptr);  // still stale

    Memo other = memo;
    other.cues[2] = 12.0;
    EXPECT_TRUE(m.insert(a, other));
    EXPECT_EQ(m.entries.at(a).mtime, 2000u);
    ASSERT_NE(m.get(a), nullptr);
    EXPECT_EQ(m.get(a)->cues[2], 12.0);

    Memo nan{std::nan(""), {}, 0.0, {}};
    EXPECT_TRUE(m.insert(a, nan));
    EXPECT_TRUE(m.insert(a, nan));  // a NaN never equals, so it always stores
}

TEST_F(MemoryTest, EntryWithTimeZeroIsValidForAMissingFile) {
    write_bytes(tsv(), "/parti.mp3\tx\t100\t0\t\t\t\t\t\n/present.mp3\t0\t100\t0\t\t\t\t\t\n");
    Memory m = Memory::open(tsv());
    ASSERT_NE(m.get("/parti.mp3"), nullptr);
    EXPECT_EQ(m.get("/parti.mp3")->bpm, 100.0);
    EXPECT_EQ(m.get("/absent-du-fichier.mp3"), nullptr);
}

TEST_F(MemoryTest, SaveWritesSortedByComponentsAndReopensIdentical) {
    Memory m = Memory::open(tsv());
    // Byte order would put "/a-b" first ('-' < '/'); component order puts "/a/b" first.
    m.put("/a-b", {2, Memo{128.0, {}, 0.0, {}}});
    m.put("/a/b", {1, Memo{{}, Cues{std::nullopt, 2.5, std::nullopt, std::nullopt}, 0.2, 0}});
    m.put("/A", {3, Memo{}});
    m.save();
    EXPECT_EQ(read_bytes(tsv()),
              "/A\t3\t\t0.000000\t\t\t\t\t\n"
              "/a/b\t1\t\t0.200000\t0\t\t2.500000\t\t\n"
              "/a-b\t2\t128.000000\t0.000000\t\t\t\t\t\n");
    Memory back = Memory::open(tsv());
    ASSERT_EQ(back.entries.size(), 3u);
    for (const auto& [path, entry] : m.entries) {
        SCOPED_TRACE(path);
        ASSERT_EQ(back.entries.count(path), 1u);
        EXPECT_EQ(back.entries.at(path).mtime, entry.mtime);
        EXPECT_EQ(back.entries.at(path).memo, entry.memo);
    }
}

TEST_F(MemoryTest, RoundTripOfTenThousandEntries) {
    Memory m = Memory::open(tsv());
    for (int i = 0; i < 10000; ++i) {
        Memo memo;
        if (i % 7) memo.bpm = 60.0 + i * 0.015625;
        memo.offset = (i % 400) / 1000.0;  // the double nearest to a 3-decimal text
        if (i % 5) memo.key = static_cast<std::uint8_t>(i % 24);
        for (int c = 0; c < 4; ++c) {
            if ((i >> c) & 1) memo.cues[c] = i * 0.5 + c;
        }
        m.put("/Musique/Artiste " + std::to_string(i % 97) + "/piste\t" + std::to_string(i) + ".mp3", {
            static_cast<std::uint64_t>(1600000000 + i), memo});
    }
    m.save();
    Memory back = Memory::open(tsv());
    ASSERT_EQ(back.entries.size(), m.entries.size());
    for (const auto& [path, entry] : m.entries) {
        auto found = back.entries.find(path);  // its TAB included
        ASSERT_NE(found, back.entries.end()) << path;
        EXPECT_EQ(found->second.mtime, entry.mtime);
        EXPECT_EQ(found->second.memo, entry.memo);
    }
    Memory again = back;
    again.save();
    const auto first = read_bytes(tsv());
    Memory::open(tsv()).save();
    EXPECT_EQ(read_bytes(tsv()), first);  // stable text
}

TEST_F(MemoryTest, SaveCreatesFoldersAndReplacesTheFileWhole) {
    const fs::path deep = home / "a" / "b" / "analyses.tsv";
    Memory m = Memory::open(deep);
    m.put("/x", {1, Memo{}});
    m.save();
    EXPECT_EQ(read_bytes(deep), "/x\t1\t\t0.000000\t\t\t\t\t\n");

    const fs::path old_link = home / "ancien.tsv";
    ASSERT_EQ(::link(deep.c_str(), old_link.c_str()), 0);
    m.put("/y", {2, Memo{}});
    m.save();
    EXPECT_EQ(read_bytes(old_link), "/x\t1\t\t0.000000\t\t\t\t\t\n");  // not rewritten in place
    EXPECT_EQ(test_support::names_in(deep.parent_path()), std::set<std::string>{"analyses.tsv"});

    // A full disk: the previous file stays as it was.
    m.put("/z", {3, Memo{}});
    {
        const test_support::FileSizeLimit full(16);
        ASSERT_TRUE(full.ok());
        m.save();
    }
    EXPECT_EQ(read_bytes(deep), "/x\t1\t\t0.000000\t\t\t\t\t\n/y\t2\t\t0.000000\t\t\t\t\t\n");
}

TEST_F(MemoryTest, WithoutAPathNothingIsReadOrWritten) {
    write_bytes(tsv(), "/a\t1\t\t0\t\t\t\t\t\n");
    Memory m = Memory::open(std::nullopt);
    EXPECT_TRUE(m.entries.empty());
    m.put("/b", {1, Memo{}});
    m.save();
    EXPECT_EQ(read_bytes(tsv()), "/a\t1\t\t0\t\t\t\t\t\n");
}

// What is remembered of a file whose name is not UTF-8, or holds a TAB, a line break or a
// backslash, is found again after the next start: its tempo and hot cues are not lost, and no
// other file is taken for it.
TEST_F(MemoryTest, NamesOfAnyBytesAreFoundAgainAfterReopening) {
    const Memo memo{128.0, {12.5, {}, {}, {}}, 0.25, 4};
    std::vector<fs::path> files;
    for (const char* name : {"caf\xe9.mp3", "a\tb.mp3", "ligne\nnouvelle.mp3", "AC\\DC.mp3", "\xff\xfe.mp3"})
        files.push_back(audio(name, 1000));
    const fs::path spaced = audio("a b.mp3", 1000);
    Memory m = Memory::open(tsv());
    for (const fs::path& file : files) EXPECT_TRUE(m.insert(file, memo));
    m.save();
    EXPECT_TRUE(platform::is_utf8(read_bytes(tsv()).value_or("\xff")));
    Memory back = Memory::open(tsv());
    EXPECT_EQ(back.entries.size(), files.size());
    for (const fs::path& file : files) {
        ASSERT_NE(back.get(file), nullptr) << file.native();
        EXPECT_EQ(*back.get(file), memo);
    }
    EXPECT_EQ(back.get(spaced), nullptr);
}

TEST_F(MemoryTest, UnderTheSelfTestNothingIsReadAndSavingDoesNothing) {
    const std::string before = "/m/a.mp3\t1\t120.000000\t0.000000\t\t\t\t\t\n";
    write_bytes(tsv(), before);
    ::setenv("QUENZO_CAPTURE", "", 1);  // set, even empty
    Memory m = Memory::open(memory::default_path());
    EXPECT_TRUE(m.entries.empty());
    const fs::path a = audio("a.mp3", 1000);
    EXPECT_TRUE(m.insert(a, Memo{128.0, {}, 0.0, {}}));
    m.save();
    EXPECT_EQ(read_bytes(tsv()), before);
    EXPECT_EQ(test_support::names_in(settings_dir()), std::set<std::string>{"analyses.tsv"});
}

TEST_F(MemoryTest, DefaultPathSitsBesideTheSettingsFile) {
    EXPECT_EQ(memory::default_path(), tsv());
    ::setenv("QUENZO_CAPTURE", "1", 1);
    EXPECT_EQ(memory::default_path(), std::nullopt);
    ::unsetenv("QUENZO_CAPTURE");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(memory::default_path(), std::nullopt);
}

}  // namespace
