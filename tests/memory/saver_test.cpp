#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "memory/memory.h"
#include "memory/saver.h"

namespace {

using namespace std::chrono_literals;

// A disk that takes each write only when the test lets it: every write is noted (by the tempo
// of the one entry it holds) and the first one waits until open() is called.
class GatedDisk {
public:
    memory::WriteSnapshot writer() {
        return [this](const memory::Snapshot& copy) {
            std::unique_lock hold(lock_);
            written_.push_back(copy.entries.empty() ? -1.0 : copy.entries.front().second.memo.bpm.value_or(-1.0));
            changed_.notify_all();
            changed_.wait(hold, [&] { return open_; });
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
bool saved_at_once(memory::Saver& saver, const memory::Memory& memory, GatedDisk& disk) {
    auto saved = std::async(std::launch::async, [&] { saver.save(memory); });
    if (saved.wait_for(10s) == std::future_status::ready) return true;
    disk.open();
    return false;
}

memory::Memory with_tempo(double bpm) {
    memory::Memory memory;
    memory.path = "/nowhere/analyses.tsv";
    memory.entries["/Musique/a.flac"] = memory::Entry{1, memory::Memo{bpm, {}, 0, std::nullopt}};
    return memory;
}

TEST(Saver, SavesWhileADiskWriteWaitsAreMergedIntoOneOfTheLatest) {
    GatedDisk disk;
    memory::Saver saver(disk.writer());
    ASSERT_TRUE(saved_at_once(saver, with_tempo(100), disk)) << "a save waited for the disk";
    ASSERT_TRUE(disk.begun(1));
    for (const double bpm : {101.0, 102.0, 103.0}) {
        ASSERT_TRUE(saved_at_once(saver, with_tempo(bpm), disk)) << "a save waited for the disk";
    }
    EXPECT_FALSE(saver.idle()) << "two copies are not on the disk yet";
    disk.open();
    saver.wait_idle();
    EXPECT_TRUE(saver.idle());
    EXPECT_EQ(disk.written(), (std::vector<double>{100, 103}));
}

TEST(Saver, ItsEndWritesTheCopyStillWaiting) {
    GatedDisk disk;
    auto saver = std::make_unique<memory::Saver>(disk.writer());
    ASSERT_TRUE(saved_at_once(*saver, with_tempo(100), disk)) << "a save waited for the disk";
    ASSERT_TRUE(disk.begun(1));
    ASSERT_TRUE(saved_at_once(*saver, with_tempo(120), disk)) << "a save waited for the disk";
    auto ended = std::async(std::launch::async, [&] { saver.reset(); });
    disk.open();
    ended.get();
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

}  // namespace
