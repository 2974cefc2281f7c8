#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/temp_home.h"
#include "memory/memory.h"
#include "memory/saver.h"
#include "support/alloc_counter.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path TRACK = "/Musique/a.flac";

// A disk that takes each write only when the test lets it: every write is noted (by the tempo
// of TRACK in the copy it is given) and the first one waits until open() is called.
class GatedDisk {
public:
    memory::WriteContents writer() {
        return [this](const fs::path&, const memory::Contents& copy) -> std::expected<void, std::string> {
            std::unique_lock hold(lock_);
            const auto found = copy.entries.find(TRACK);
            written_.push_back(found == copy.entries.end() ? -1.0 : found->second.memo.bpm.value_or(-1.0));
            changed_.notify_all();
            changed_.wait(hold, [&] { return open_; });
            return {};
        };
    }
    void open() {
        std::lock_guard hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether `count` writes have begun, waiting at most 10 s.
    bool begun(std::size_t count) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, 10s, [&] { return written_.size() >= count; });
    }
    std::vector<double> written() {
        std::lock_guard hold(lock_);
        return written_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<double> written_;
};

// Whether `saver.save(memory)` returned within 10 s; when not, the disk is opened to let it end.
bool saved_at_once(memory::Saver& saver, memory::Memory& memory, GatedDisk& disk) {
    auto saved = std::async(std::launch::async, [&] { saver.save(memory); });
    if (saved.wait_for(10s) == std::future_status::ready) return true;
    disk.open();
    return false;
}

void set_tempo(memory::Memory& memory, double bpm) {
    memory.put(TRACK, memory::Entry{1, memory::Memo{bpm, {}, 0, std::nullopt}});
}

memory::Memory with_tempo(double bpm) {
    memory::Memory memory;
    memory.path = "/nowhere/analyses.tsv";
    set_tempo(memory, bpm);
    return memory;
}

TEST(Saver, SavesWhileADiskWriteWaitsAreMergedIntoOneOfTheLatest) {
    GatedDisk disk;
    memory::Saver saver(disk.writer());
    memory::Memory memory = with_tempo(100);
    ASSERT_TRUE(saved_at_once(saver, memory, disk)) << "a save waited for the disk";
    ASSERT_TRUE(disk.begun(1));
    for (const double bpm : {101.0, 102.0, 103.0}) {
        set_tempo(memory, bpm);
        ASSERT_TRUE(saved_at_once(saver, memory, disk)) << "a save waited for the disk";
    }
    EXPECT_FALSE(saver.idle()) << "two copies are not on the disk yet";
    disk.open();
    saver.wait_idle();
    EXPECT_TRUE(saver.idle());
    EXPECT_EQ(disk.written(), (std::vector<double>{100, 103}));
}

// The end is asked for while a write waits for the disk and a later change waits behind it: the
// thread writes that change before it ends, and the end waits for it.
TEST(Saver, ItsEndWritesTheCopyStillWaiting) {
    GatedDisk disk;
    auto saver = std::make_unique<memory::Saver>(disk.writer());
    memory::Memory memory = with_tempo(100);
    ASSERT_TRUE(saved_at_once(*saver, memory, disk)) << "a save waited for the disk";
    ASSERT_TRUE(disk.begun(1));
    set_tempo(memory, 120);
    ASSERT_TRUE(saved_at_once(*saver, memory, disk)) << "a save waited for the disk";
    saver->end();
    disk.open();
    saver.reset();
    EXPECT_EQ(disk.written(), (std::vector<double>{100, 120}));
}

TEST(Saver, AMemoryWithoutAPathIsNeverWritten) {
    GatedDisk disk;
    disk.open();
    {
        memory::Saver saver(disk.writer());
        memory::Memory memory = with_tempo(100);
        memory.path.reset();
        saver.save(memory);
        EXPECT_TRUE(saver.idle());
    }
    EXPECT_TRUE(disk.written().empty());
}

class SaverOnDisk : public testing_support::TempHome {
protected:
    fs::path tsv() const { return settings_dir() / "analyses.tsv"; }
    // What a whole save of `memory` writes, the saver aside.
    std::optional<std::string> whole_text(const memory::Memory& memory) {
        memory::Memory alone = memory;
        alone.path = home / "entier.tsv";
        EXPECT_TRUE(alone.save());
        return read_bytes(home / "entier.tsv");
    }
};

// Whatever happens between the saves (changes, saves while the disk is busy, a memory opened
// again, copied, or without a path for a while), the file the saver writes from its own copy is
// byte for byte what a whole save of the memory writes, the lines not understood included.
TEST_F(SaverOnDisk, ItsCopyAlwaysWritesWhatTheMemoryHolds) {
    write_bytes(tsv(),
                "/m/b.mp3\t7\t120.000000\t0.000000\t\t\t\t\t\n"
                "une ligne d'une autre version\t3\n"
                "/m//a.mp3\t5\t\t0.500000\t4\t1.000000\t\t\t\n");
    std::mt19937 random(42);
    memory::Saver saver;
    memory::Memory memory = memory::Memory::open(tsv());
    ASSERT_EQ(memory.kept_lines().size(), 1u);
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const int what = static_cast<int>(random() % 20);
        const fs::path audio = fmt::format("/m/{}.mp3", static_cast<char>('a' + random() % 6));
        memory::Memo memo;
        memo.bpm = 60.0 + static_cast<double>(random() % 1000) / 8;
        memo.cues[random() % 4] = static_cast<double>(random() % 100);
        if (what == 0) {
            memory = memory::Memory::open(tsv());  // the file as the saver left it
        } else if (what == 1) {
            memory::Memory copy = memory;
            memory = copy;
        } else if (what == 2) {
            memory.path.reset();
            memory.put(audio, memory::Entry{9, memo});
            saver.save(memory);
            memory.path = tsv();
        } else if (what == 3) {
            // Spelt with a doubled separator: the same entry, which keeps its first spelling.
            memory.put(fmt::format("/m//{}", audio.filename().native()), memory::Entry{8, memo});
        } else {
            memory.put(audio, memory::Entry{static_cast<std::uint64_t>(step), memo});
        }
        saver.save(memory);
        if (random() % 3 == 0) {
            saver.wait_idle();
            ASSERT_EQ(read_bytes(tsv()), whole_text(memory));
        }
    }
    saver.wait_idle();
    EXPECT_EQ(read_bytes(tsv()), whole_text(memory));
    EXPECT_NE(read_bytes(tsv())->find("une ligne d'une autre version\t3\n"), std::string::npos);
}

// The frame's part of a save never grows with the memory: handing a change over allocates and
// frees as much with ten entries as with twenty thousand, at the first save of a memory opened
// from its file (whose text goes to the saver as it is) as at the next ones.
TEST_F(SaverOnDisk, AHandOverCostsTheSameWhateverTheMemorysSize) {
    struct Counts {
        test_support::AllocCounts first, next;
    };
    const auto counts = [&](int entries) {
        {
            memory::Memory filled;
            filled.path = tsv();
            for (int i = 0; i < entries; ++i) {
                filled.put(fmt::format("/Musique/Artiste {}/morceau numéro {}.mp3", i % 50, i),
                           memory::Entry{1, memory::Memo{120.0, {1.0, {}, {}, {}}, 0.1, 3}});
            }
            EXPECT_TRUE(filled.save());
        }
        memory::Saver saver;
        // The thread runs already: its start (which the system's thread cache makes allocate more
        // or less) is no part of a hand-over.
        memory::Memory other;
        other.path = home / "autre.tsv";
        saver.save(other);
        saver.wait_idle();
        memory::Memory memory = memory::Memory::open(tsv());
        EXPECT_EQ(memory.entries.size(), static_cast<std::size_t>(entries));
        Counts out;
        for (test_support::AllocCounts* count : {&out.first, &out.next}) {
            memory.put(fmt::format("/Musique/nouveau {}.mp3", count == &out.first), memory::Entry{2, memory::Memo{}});
            {
                test_support::CountAllocations counting;
                saver.save(memory);
                *count = counting.counts();
            }
            saver.wait_idle();
        }
        EXPECT_EQ(memory::Memory::open(tsv()).entries.size(), static_cast<std::size_t>(entries) + 2);
        return out;
    };
    const Counts small = counts(10);
    const Counts large = counts(20000);
    EXPECT_EQ(large.first.allocations, small.first.allocations);
    EXPECT_EQ(large.first.frees, small.first.frees);
    EXPECT_EQ(large.next.allocations, small.next.allocations);
    EXPECT_EQ(large.next.frees, small.next.frees);
}

// A failed write is said once, however many follow it, until a write succeeds; the window is
// woken for it.
TEST(Saver, AFailedWriteIsGivenOnceUntilAWriteSucceeds) {
    std::mutex lock;
    std::vector<std::string> results;  // what each write answers: empty for success
    int wakes = 0;
    memory::Saver saver([&](const fs::path&, const memory::Contents&) -> std::expected<void, std::string> {
        std::lock_guard hold(lock);
        std::string result = results.front();
        results.erase(results.begin());
        if (result.empty()) return {};
        return std::unexpected(result);
    });
    saver.on_failure([&] {
        std::lock_guard hold(lock);
        ++wakes;
    });
    memory::Memory memory = with_tempo(100);
    const auto write = [&](std::string result) {
        {
            std::lock_guard hold(lock);
            results.push_back(std::move(result));
        }
        set_tempo(memory, memory.entries.at(TRACK).memo.bpm.value_or(0) + 1);
        saver.save(memory);
        saver.wait_idle();
    };
    write("");
    EXPECT_EQ(saver.failure(), std::nullopt);
    write("disque plein");
    EXPECT_EQ(saver.failure(), "disque plein");
    EXPECT_EQ(saver.failure(), std::nullopt) << "said once";
    write("disque plein");
    write("disque en lecture seule");
    EXPECT_EQ(saver.failure(), std::nullopt) << "not again while the writes go on failing";
    write("");
    write("accès refusé");
    EXPECT_EQ(saver.failure(), "accès refusé") << "a write succeeded between";
    std::lock_guard hold(lock);
    EXPECT_EQ(wakes, 2);
}

}  // namespace
