// Unbounded multi-producer channel over moodycamel's queue, with a "closed" state:
// each end can tell when every handle of the other end is gone.
//
// Thread contract: `Sender::send` and `Receiver::try_recv` never lock or wait (the
// queue may allocate a block when it grows). `Receiver::recv` and `recv_for` block:
// never call them on the audio thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <blockingconcurrentqueue.h>

namespace platform {

namespace detail {

template <typename T>
struct ChannelState {
    moodycamel::BlockingConcurrentQueue<T> queue;
    std::atomic<long> senders{0};
    std::atomic<bool> receiver_alive{true};
};

}  // namespace detail

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Return: nothing when the value was queued; the value itself when the receiver
    // is gone, so that the caller decides where it is released.
    std::optional<T> send(T value) const {
        if (closed()) return std::optional<T>(std::move(value));
        state_->queue.enqueue(std::move(value));
        return std::nullopt;
    }

    // True when no receiver will ever read what is sent.
    bool closed() const { return !state_ || !state_->receiver_alive.load(std::memory_order_acquire); }

    void reset() {
        if (state_) {
            state_->senders.fetch_sub(1, std::memory_order_acq_rel);
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // Non-blocking. Return: the next value, or nothing when the channel is empty
    // (or closed and drained).
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        T value;
        if (state_->queue.try_dequeue(value)) return std::optional<T>(std::move(value));
        return std::nullopt;
    }

    // True when every sender is gone; values already queued can still be read.
    bool closed() const { return !state_ || state_->senders.load(std::memory_order_acquire) == 0; }

    // Blocking (not on the audio thread). Return: the next value, or nothing once
    // the channel is empty and every sender is gone.
    std::optional<T> recv() {
        while (state_) {
            if (auto value = recv_for(std::chrono::milliseconds(20))) return value;
            if (closed()) return try_recv();
        }
        return std::nullopt;
    }

    // Blocking for at most `timeout`. Return: the next value, or nothing on timeout.
    std::optional<T> recv_for(std::chrono::microseconds timeout) {
        if (!state_) return std::nullopt;
        T value;
        if (state_->queue.wait_dequeue_timed(value, timeout)) return std::optional<T>(std::move(value));
        return std::nullopt;
    }

    void reset() {
        if (state_) {
            state_->receiver_alive.store(false, std::memory_order_release);
            // Release what is still queued here, on the receiver's thread.
            T value;
            while (state_->queue.try_dequeue(value)) {
            }
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: its sending end (copyable, one per producer) and its receiving end.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace platform
