// The analysis memory's saver thread: takes what was handed over, brings its own copy of the memory
// up to it and writes the copy, until told to end with nothing left to write.

#include "memory/saver.h"

#include <iterator>
#include <new>
#include <system_error>
#include <utility>

namespace memory {

Saver::Saver(WriteContents write) : write_(std::move(write)) {}

Saver::~Saver() {
    end();
    if (thread_.joinable()) thread_.join();
}

void Saver::save(Memory& memory) {
    bool restart = false;
    {
        std::lock_guard hold(lock_);
        restart = std::exchange(copy_lost_, false);
    }
    if (restart) memory.restart_hand_over();
    auto handed = memory.hand_over();
    if (!handed) return;
    // What this hand-over replaces, freed below, outside the lock.
    std::optional<HandOver> replaced;
    bool start = false;
    {
        std::lock_guard hold(lock_);
        if (!waiting_ || handed->restart) {
            replaced = std::exchange(waiting_, std::move(*handed));
        } else {
            waiting_->path = std::move(handed->path);
            waiting_->changes.insert(waiting_->changes.end(), std::make_move_iterator(handed->changes.begin()),
                                     std::make_move_iterator(handed->changes.end()));
        }
        start = !thread_.joinable();
    }
    replaced.reset();
    handed.reset();
    if (start) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: written here, late rather than never.
            std::optional<HandOver> now;
            {
                std::lock_guard hold(lock_);
                now = std::exchange(waiting_, std::nullopt);
                writing_ = now.has_value();
            }
            if (now) write_copy(std::move(*now));
            {
                std::lock_guard hold(lock_);
                writing_ = false;
            }
            changed_.notify_all();
            return;
        }
    }
    changed_.notify_all();
}

void Saver::on_failure(std::function<void()> wake) {
    std::lock_guard hold(lock_);
    wake_ = std::move(wake);
}

std::optional<std::string> Saver::failure() {
    std::lock_guard hold(lock_);
    if (!failed_ || failure_given_) return std::nullopt;
    failure_given_ = true;
    return failed_;
}

bool Saver::idle() const {
    std::lock_guard hold(lock_);
    return !waiting_ && !writing_;
}

void Saver::wait_idle() const {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return !waiting_ && !writing_; });
}

void Saver::end() {
    {
        std::lock_guard hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
}

void Saver::run() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return waiting_ || ending_; });
        if (!waiting_) return;  // ending, and everything written
        HandOver handed = std::move(*waiting_);
        waiting_.reset();
        writing_ = true;
        hold.unlock();
        write_copy(std::move(handed));
        hold.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

void Saver::write_copy(HandOver handed) {
    std::expected<void, std::string> written;
    try {
        try {
            if (handed.restart) {
                copy_.reset();
                if (handed.whole) copy_ = std::move(*handed.whole);
                else copy_ = handed.text ? parse(*handed.text) : Contents{};
                handed.text.reset();  // the frame's text is freed here, off the frame
            }
            if (copy_) {
                for (Change& change : handed.changes) {
                    copy_->entries.insert_or_assign(std::move(change.audio), change.entry);
                }
            }
        } catch (const std::bad_alloc&) {
            // Out of memory part way through the changes: the copy no longer matches the memory.
            copy_.reset();
        }
        // Without a copy nothing is written (a file of the last changes alone would lose every
        // other entry): the next save hands the whole memory over.
        if (!copy_) {
            std::lock_guard hold(lock_);
            copy_lost_ = true;
            return;
        }
        written = write_(handed.path, *copy_);
    } catch (const std::bad_alloc&) {
        // Out of memory while building the text: the previous file stays, as on a failed write.
        written = std::unexpected(std::string("mémoire insuffisante"));
    }
    std::function<void()> wake;
    {
        std::lock_guard hold(lock_);
        if (written) {
            failed_.reset();
            failure_given_ = false;
        } else {
            failed_ = std::move(written.error());
            if (!failure_given_) wake = wake_;
        }
    }
    if (wake) wake();
}

}  // namespace memory
