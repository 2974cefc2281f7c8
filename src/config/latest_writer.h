#pragma once
// Keeps a file of the DJ's up to date from a thread of its own, so that no frame waits for the
// disk: the owner hands over a copy of what the file is to hold and goes on; copies handed over
// while one is being written merge into one write of the latest; the end writes the copy still
// waiting, so the last change is on the disk. Whatever the copy is (a text, a snapshot of
// entries, the changes to make in the file), the write function turns it into the file.
//
// Copies that are changes rather than a whole file are folded together instead (a fold function):
// the copy waiting takes in the newer one, and a copy whose write failed is folded under the next
// one, so that a change lost to a full disk goes with the next write.
//
// Thread contract: hand_over(), idle(), wait_idle(), take_failure() and the destructor on the
// owner's thread (the main thread); the write function on the writer's thread, started at the
// first hand-over. hand_over() never waits for a write: the lock it takes is held by the writer
// only to take the waiting copy or record an outcome, never while writing.

#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace config {

template <typename Copy>
class LatestWriter {
public:
    // Puts one copy on the disk. Return: nothing, or why it could not, in French. Runs on the
    // writer's thread (or the owner's, when no thread can be started).
    using Write = std::function<std::expected<void, std::string>(const Copy&)>;

    // Makes `older`, a copy not yet on the disk, hold what `newer` asks for as well, newer last.
    // Runs on the owner's thread under the writer's lock, or on the writer's thread.
    using Fold = std::function<void(Copy& older, Copy&& newer)>;

    // Without `fold`, a newer copy replaces the one waiting, and a failed copy is dropped.
    explicit LatestWriter(Write write, Fold fold = {}) : write_(std::move(write)), fold_(std::move(fold)) {}

    // Writes the copy still waiting, if any, then ends the thread: the last change is on the disk.
    ~LatestWriter() {
        {
            std::lock_guard hold(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    LatestWriter(const LatestWriter&) = delete;
    LatestWriter& operator=(const LatestWriter&) = delete;

    // Hands `copy` over to be written and returns; a copy still waiting is replaced by this newer
    // one, or takes it in (fold).
    void hand_over(Copy copy) {
        std::optional<Copy> newer(std::move(copy));
        bool start = false;
        {
            std::lock_guard hold(lock_);
            if (fold_ && waiting_) {
                fold_(*waiting_, std::move(*newer));
            } else {
                std::swap(waiting_, newer);  // the older copy, if any, is freed below, outside the lock
            }
            start = !thread_.joinable();
        }
        newer.reset();
        if (start) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: written here, late rather than never.
                std::optional<Copy> now;
                {
                    std::lock_guard hold(lock_);
                    now = std::exchange(waiting_, std::nullopt);
                }
                if (now) settle(write_one(std::move(*now)));
                return;
            }
        }
        changed_.notify_all();
    }

    // Whether every copy handed over has been written (or has failed to be).
    [[nodiscard]] bool idle() const {
        std::lock_guard hold(lock_);
        return !waiting_ && !writing_;
    }

    // Waits until every copy handed over has been written: for the end of the program and for
    // tests, never in a frame.
    void wait_idle() const {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !waiting_ && !writing_; });
    }

    // Why the last write failed, once: absent when it succeeded, when nothing was written yet, or
    // when this failure was already taken. A write that succeeds in between makes the next
    // failure new again.
    [[nodiscard]] std::optional<std::string> take_failure() {
        std::lock_guard hold(lock_);
        if (!failure_ || failure_said_) return std::nullopt;
        failure_said_ = true;
        return failure_;
    }

private:
    void run() {
        std::unique_lock hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return waiting_ || ending_; });
            if (!waiting_) return;  // ending, and everything written
            std::optional<Copy> copy = std::exchange(waiting_, std::nullopt);
            writing_ = true;
            hold.unlock();
            auto outcome = write_one(std::move(*copy));
            copy.reset();
            hold.lock();
            record(std::move(outcome));
            writing_ = false;
            changed_.notify_all();
        }
    }

    // Writes `copy`, with the failed copy folded under it first. Writer's thread, without the lock
    // (or the owner's, when no thread could be started).
    std::expected<void, std::string> write_one(Copy copy) {
        std::expected<void, std::string> outcome;
        try {
            if (unwritten_) {
                fold_(*unwritten_, std::move(copy));
                copy = std::move(*unwritten_);
                unwritten_.reset();
            }
            outcome = write_(copy);
            if (!outcome && fold_) unwritten_ = std::move(copy);
        } catch (const std::bad_alloc&) {
            outcome = std::unexpected(std::string("mémoire insuffisante"));
        }
        return outcome;
    }

    // Pre: lock_ held.
    void record(std::expected<void, std::string> outcome) {
        if (outcome) {
            failure_.reset();
            failure_said_ = false;
        } else if (failure_ != outcome.error()) {
            failure_ = std::move(outcome.error());
            failure_said_ = false;
        }
    }

    void settle(std::expected<void, std::string> outcome) {
        std::lock_guard hold(lock_);
        record(std::move(outcome));
    }

    Write write_;
    Fold fold_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::optional<Copy> waiting_;
    bool writing_ = false;
    bool ending_ = false;
    std::optional<std::string> failure_;
    bool failure_said_ = false;
    std::optional<Copy> unwritten_;  // the last copy that failed, when folding: writer's thread only
    std::thread thread_;
};

}  // namespace config
