// Single-producer single-consumer ring of 32-bit float samples over
// boost::lockfree::spsc_queue. Each end knows when the other end is gone.
//
// Thread contract: every operation of both ends is wait- and lock-free and never
// allocates; the ring's storage is allocated by `spsc_ring` (not on the audio thread).
// A ring is freed by whichever end is released last, so the audio thread closes its
// end (`RingProducer::close`) and hands the end itself to another thread to release.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <boost/lockfree/spsc_queue.hpp>

namespace platform {

namespace detail {

struct RingState {
    explicit RingState(std::size_t capacity) : queue(capacity) {}
    boost::lockfree::spsc_queue<float> queue;
    std::atomic<bool> producer_alive{true};
    std::atomic<bool> consumer_alive{true};
};

}  // namespace detail

class RingProducer {
public:
    RingProducer() = default;
    explicit RingProducer(std::shared_ptr<detail::RingState> state) : state_(std::move(state)) {}
    RingProducer(RingProducer&&) noexcept = default;
    RingProducer& operator=(RingProducer&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    RingProducer(const RingProducer&) = delete;
    RingProducer& operator=(const RingProducer&) = delete;
    ~RingProducer() { reset(); }

    explicit operator bool() const { return state_ != nullptr; }
    // Return: false when the ring is full (nothing pushed).
    bool push(float sample) { return state_ && state_->queue.push(sample); }
    std::size_t empty_slots() const { return state_ ? state_->queue.write_available() : 0; }
    bool consumer_gone() const { return !state_ || !state_->consumer_alive.load(std::memory_order_acquire); }
    // The consumer sees this end gone from now on, but the ring's storage stays held
    // until `reset` or destruction, so that the audio thread can let go of a ring
    // without freeing it. Nothing may be pushed after it. Lock-free.
    void close() {
        if (state_) state_->producer_alive.store(false, std::memory_order_release);
    }
    void reset() {
        close();
        state_.reset();
    }

private:
    std::shared_ptr<detail::RingState> state_;
};

class RingConsumer {
public:
    RingConsumer() = default;
    explicit RingConsumer(std::shared_ptr<detail::RingState> state) : state_(std::move(state)) {}
    RingConsumer(RingConsumer&&) noexcept = default;
    RingConsumer& operator=(RingConsumer&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    RingConsumer(const RingConsumer&) = delete;
    RingConsumer& operator=(const RingConsumer&) = delete;
    ~RingConsumer() { reset(); }

    explicit operator bool() const { return state_ != nullptr; }
    std::optional<float> pop() {
        float sample;
        if (state_ && state_->queue.pop(sample)) return sample;
        return std::nullopt;
    }
    // Pops up to `count` samples into `out`. Return: how many were popped.
    std::size_t pop(float* out, std::size_t count) { return state_ ? state_->queue.pop(out, count) : 0; }
    // Drops up to `count` queued samples. Return: how many were dropped.
    std::size_t discard(std::size_t count) {
        std::size_t dropped = 0;
        float sample;
        while (dropped < count && state_ && state_->queue.pop(sample)) ++dropped;
        return dropped;
    }
    std::size_t queued() const { return state_ ? state_->queue.read_available() : 0; }
    bool producer_gone() const { return !state_ || !state_->producer_alive.load(std::memory_order_acquire); }
    void reset() {
        if (state_) {
            state_->consumer_alive.store(false, std::memory_order_release);
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::RingState> state_;
};

// A new ring holding `capacity` samples: its producer and consumer ends.
// Allocates: not on the audio thread.
std::pair<RingProducer, RingConsumer> spsc_ring(std::size_t capacity);

}  // namespace platform
