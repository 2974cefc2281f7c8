// The writer thread of the DJ's files: copies handed over while one is written merge into one write
// of the latest, a hand-over never waits for a write, the end writes the copy still waiting, and a
// failed write is said once.

#include "config/latest_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A disk that the test opens: every write waits until then, and each copy written is kept in order.
class Disk {
public:
    std::expected<void, std::string> write(int copy) {
        std::unique_lock hold(lock_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(hold, [&] { return open_; });
        written_.push_back(copy);
        if (copy < 0) return std::unexpected("disque plein");
        return {};
    }
    void open() {
        std::lock_guard hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether `count` writes have come to the disk, waiting for them at most `bound`.
    bool reached(unsigned count, std::chrono::milliseconds bound) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, bound, [&] { return arrived_ >= count; });
    }
    std::vector<int> written() {
        std::lock_guard hold(lock_);
        return written_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    unsigned arrived_ = 0;
    std::vector<int> written_;
};

using Writer = config::LatestWriter<int>;

std::unique_ptr<Writer> writer_on(Disk& disk) {
    return std::make_unique<Writer>([&disk](const int& copy) { return disk.write(copy); });
}

TEST(LatestWriter, CopiesHandedOverDuringAWriteMergeIntoOneWriteOfTheLatest) {
    Disk disk;
    auto writer = writer_on(disk);
    writer->hand_over(1);
    ASSERT_TRUE(disk.reached(1, 10s)) << "the first copy goes to the disk";
    for (int copy : {2, 3, 4}) {
        auto handed = std::async(std::launch::async, [&] { writer->hand_over(copy); });
        const bool returned = handed.wait_for(10s) == std::future_status::ready;
        if (!returned) disk.open();
        ASSERT_TRUE(returned) << "the hand-over waited for the write";
    }
    EXPECT_FALSE(writer->idle());
    disk.open();
    writer->wait_idle();
    EXPECT_TRUE(writer->idle());
    EXPECT_EQ(disk.written(), (std::vector<int>{1, 4}));
}

TEST(LatestWriter, ItsEndWritesTheCopyStillWaiting) {
    // Each round ends the writer while a copy waits behind the one being written; the end comes
    // before the disk opens as often as the threads allow.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Disk disk;
        auto writer = writer_on(disk);
        writer->hand_over(1);
        ASSERT_TRUE(disk.reached(1, 10s));
        writer->hand_over(2);
        std::thread end([&] { writer.reset(); });
        std::this_thread::yield();
        disk.open();
        end.join();
        EXPECT_EQ(disk.written(), (std::vector<int>{1, 2}));
    }
}

TEST(LatestWriter, AFailedWriteIsSaidOnceAndAgainAfterASuccess) {
    Disk disk;
    disk.open();
    auto writer = writer_on(disk);
    EXPECT_EQ(writer->take_failure(), std::nullopt) << "nothing written yet";
    const struct {
        int copy;
        std::optional<std::string> said;
    } steps[] = {
        {-1, "disque plein"}, {-2, std::nullopt}, {3, std::nullopt}, {-4, "disque plein"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.copy);
        writer->hand_over(step.copy);
        writer->wait_idle();
        EXPECT_EQ(writer->take_failure(), step.said);
        EXPECT_EQ(writer->take_failure(), std::nullopt) << "said once";
    }
}

}  // namespace
