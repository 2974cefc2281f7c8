/*
 * Coordinates one decoding thread, any number of readers and one fault-in thread around a single
 * growing sample vector, all under one mutex and one condition variable. Readers enter() published
 * frames and leave(). reserve() raises `moving_`, which keeps new readers and the fault-in thread
 * out, and waits for `inside_` to reach zero before reallocating. publish() wakes sleepers only
 * once `wake_at_`, the smallest frame count any of them needs, is reached or the rate changes;
 * woken waiters then register their need again.
 */
#include "analysis/frame_feed.h"

#include <algorithm>
#include <cstdint>

#include "platform/media/memory_pages.h"

namespace analysis {

FrameFeed::FrameFeed(std::vector<float>& samples)
    : samples_(samples), data_(samples.data()), capacity_(samples.capacity()) {}

void FrameFeed::reserve(std::size_t capacity) {
    // Reading the capacity without the lock holds because only this thread changes the vector.
    if (capacity <= samples_.capacity()) return;
    std::unique_lock lock(mutex_);
    moving_ = true;
    // Until `inside_` is zero, a reader may still read through the old `data_`. Setting `moving_`
    // first stops new readers from entering meanwhile.
    changed_.wait(lock, [this] { return inside_ == 0; });
    try {
        samples_.reserve(capacity);
    } catch (...) {
        // Waiters held back by `moving_` must be released even when the allocation fails.
        moving_ = false;
        changed_.notify_all();
        throw;
    }
    platform::advise_huge_pages(samples_.data(), samples_.capacity() * sizeof(float));
    data_ = samples_.data();
    capacity_ = samples_.capacity();
    // Makes the fault-in thread discard its `done`, which counted pages of the freed allocation.
    ++moves_;
    moving_ = false;
    changed_.notify_all();
}

void FrameFeed::publish(std::uint32_t rate) {
    std::lock_guard lock(mutex_);
    // Integer division drops a half-written frame: for example, 7 samples publish 3 frames.
    published_ = samples_.size() / 2;
    data_ = samples_.data();
    bool wake = wake_at_ != 0 && published_ >= wake_at_;
    if (rate != rate_) {
        rate_ = rate;
        ++generation_;
        // A rate change wakes every waiter, whatever it asked for, so that readers restart at
        // frame 0 of the new generation.
        wake = wake_at_ != 0;
    }
    if (wake) {
        // Every waiting reader wakes and says again what it needs.
        wake_at_ = 0;
        changed_.notify_all();
    }
}

void FrameFeed::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void FrameFeed::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

FrameFeed::Block FrameFeed::enter(std::size_t first, unsigned generation, std::size_t min_count,
                                  std::size_t max_count) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled_) return Block{Status::Cancelled, generation_, rate_};
        if (generation != generation_) {
            generation = generation_;
            first = 0;
        }
        if (!moving_) {
            const std::size_t ready = published_ > first ? published_ - first : 0;
            if (ready > 0 && (ready >= min_count || closed_)) {
                ++inside_;
                return Block{Status::Frames, generation_, rate_, first, data_ + 2 * first, std::min(ready, max_count)};
            }
            if (closed_) return Block{Status::End, generation_, rate_, first};
        }
        // Several readers may wait: publish() wakes them all for the nearest need.
        const std::size_t want = min_count > SIZE_MAX - first ? SIZE_MAX : first + std::max<std::size_t>(min_count, 1);
        wake_at_ = wake_at_ == 0 ? want : std::min(wake_at_, want);
        changed_.wait(lock);
    }
}

void FrameFeed::leave() {
    std::lock_guard lock(mutex_);
    // The last reader to leave releases a reserve() that is waiting to move the array.
    if (--inside_ == 0 && moving_) changed_.notify_all();
}

}  // namespace analysis

namespace analysis {

bool FrameFeed::fault_in_next(Ahead& ahead, std::size_t piece, std::size_t reach) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled_ || closed_) return false;
        if (!moving_) {
            const std::size_t written = published_ * 2;
            if (ahead.moves != moves_) ahead = Ahead{written, moves_};
            const std::size_t from = std::max(ahead.done, written);
            // With piece 2M and reach 16M samples and nothing written, the first call faults in
            // 0..2M. Later calls go on piece by piece up to 16M, capacity permitting.
            const std::size_t to = std::min({capacity_, written + reach, from + piece});
            if (from < to) {
                // Inside, the array stays where it is; the pages are only made present.
                ++inside_;
                // The pointer is taken under the lock, and `inside_` keeps it valid after
                // unlocking.
                float* data = data_;
                lock.unlock();
                const bool ok = platform::fault_in(data + from, (to - from) * sizeof(float));
                lock.lock();
                if (--inside_ == 0 && moving_) changed_.notify_all();
                ahead.done = to;
                return ok;
            }
        }
        // Wait for the decoder to come within reach of a whole next piece; when the room
        // is all faulted in, for the array to move (reserve() wakes everyone).
        const std::size_t from = std::max(ahead.done, published_ * 2);
        if (from < capacity_) {
            // Wakes once a whole piece fits within reach. For example, from 16M, piece 2M and
            // reach 16M give 2M samples, that is 1M+1 frames.
            const std::size_t written_needed = from + piece > reach ? from + piece - reach : 0;
            const std::size_t want = written_needed / 2 + 1;
            wake_at_ = wake_at_ == 0 ? want : std::min(wake_at_, want);
        }
        changed_.wait(lock);
    }
}

}  // namespace analysis
