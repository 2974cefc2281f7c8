// The analysis memory's saver thread: takes the latest copy handed over and writes it, until told
// to end with nothing left to write.

#include "memory/saver.h"

#include <system_error>
#include <utility>

namespace memory {

Saver::Saver(WriteSnapshot write) : write_(std::move(write)) {}

Saver::~Saver() {
    {
        std::lock_guard hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Saver::save(const Memory& memory) {
    auto copy = memory.snapshot();
    if (!copy) return;
    bool start = false;
    {
        std::lock_guard hold(lock_);
        std::swap(waiting_, copy);  // the older copy, if any, is freed below, outside the lock
        start = !thread_.joinable();
    }
    copy.reset();
    if (start) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: written here, late rather than never.
            std::optional<Snapshot> now;
            {
                std::lock_guard hold(lock_);
                now = std::exchange(waiting_, std::nullopt);
            }
            if (now) write_(*now);
            return;
        }
    }
    changed_.notify_all();
}

bool Saver::idle() const {
    std::lock_guard hold(lock_);
    return !waiting_ && !writing_;
}

void Saver::wait_idle() const {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return !waiting_ && !writing_; });
}

void Saver::run() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return waiting_ || ending_; });
        if (!waiting_) return;  // ending, and everything written
        std::optional<Snapshot> copy = std::exchange(waiting_, std::nullopt);
        writing_ = true;
        hold.unlock();
        try {
            write_(*copy);
        } catch (...) {
            // Out of memory while building the text: the previous file stays, as on a failed write.
        }
        copy.reset();
        hold.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

}  // namespace memory
