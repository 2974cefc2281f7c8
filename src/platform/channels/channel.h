// Channels between threads, each end able to tell when the other end is gone.
//
// `channel<T>()`: unbounded, multi-producer, over moodycamel's queue. `Sender::send`
// and `Receiver::try_recv` never lock or wait, but the queue allocates when it grows
// and on each new producer thread's first send: not for the audio thread.
// `Receiver::recv` and `recv_for` block: never call them on the audio thread.
//
// `bounded_channel<T>(capacity)`: one producer, one consumer, a fixed number of
// slots made up front (boost's lock-free single-producer queues carry slot numbers
// between the two ends). `BoundedSender::try_send` never locks, waits, allocates or
// frees: the audio thread hands objects back to the main thread through it.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <blockingconcurrentqueue.h>
#include <boost/lockfree/spsc_queue.hpp>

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

namespace detail {

template <typename T>
struct BoundedState {
    explicit BoundedState(std::size_t capacity) : slots(capacity), free(capacity), full(capacity) {
        for (std::size_t i = 0; i < capacity; ++i) free.push(static_cast<std::uint32_t>(i));
    }
    // A slot is written only by the end that took its number from `free` (the sender)
    // or from `full` (the receiver); the queues order the hand-over.
    std::vector<T> slots;
    boost::lockfree::spsc_queue<std::uint32_t> free;  // receiver → sender: empty slots
    boost::lockfree::spsc_queue<std::uint32_t> full;  // sender → receiver: filled slots
    std::atomic<bool> sender_alive{true};
    std::atomic<bool> receiver_alive{true};
};

}  // namespace detail

template <typename T>
class BoundedSender {
public:
    BoundedSender() = default;
    explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}
    BoundedSender(BoundedSender&&) noexcept = default;
    BoundedSender& operator=(BoundedSender&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    BoundedSender(const BoundedSender&) = delete;
    BoundedSender& operator=(const BoundedSender&) = delete;
    ~BoundedSender() { reset(); }

    // Return: nothing when the value was queued; the value itself when every slot
    // is taken or the receiver is gone, so that the caller decides what to do with it.
    // Lock-free, allocation-free.
    template <typename U = T>
        requires std::is_assignable_v<T&, U&&> && std::constructible_from<T, U&&>
    std::optional<T> try_send(U&& value) {
        std::uint32_t slot = 0;
        if (closed() || !state_->free.pop(slot)) return std::optional<T>(std::forward<U>(value));
        state_->slots[slot] = std::forward<U>(value);
        state_->full.push(slot);
        return std::nullopt;
    }

    // True when a value sent now finds a slot (the receiver only ever frees more).
    bool has_room() const { return state_ && state_->free.read_available() > 0; }
    // True when no receiver will ever read what is sent.
    bool closed() const { return !state_ || !state_->receiver_alive.load(std::memory_order_acquire); }

    void reset() {
        if (state_) {
            state_->sender_alive.store(false, std::memory_order_release);
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::BoundedState<T>> state_;
};

template <typename T>
class BoundedReceiver {
public:
    BoundedReceiver() = default;
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}
    BoundedReceiver(BoundedReceiver&&) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    ~BoundedReceiver() { reset(); }

    // Non-blocking. Return: the oldest value, or nothing when none is queued. Its
    // slot is free for the sender again.
    std::optional<T> try_recv() {
        std::uint32_t slot = 0;
        if (!state_ || !state_->full.pop(slot)) return std::nullopt;
        std::optional<T> value(std::move(state_->slots[slot]));
        state_->slots[slot] = T{};
        state_->free.push(slot);
        return value;
    }

    // Releases every value queued, here, and frees their slots. Return: how many.
    std::size_t drain() {
        std::size_t count = 0;
        std::uint32_t slot = 0;
        while (state_ && state_->full.pop(slot)) {
            state_->slots[slot] = T{};
            state_->free.push(slot);
            ++count;
        }
        return count;
    }

    // True when the sender is gone; values already queued can still be read.
    bool closed() const { return !state_ || !state_->sender_alive.load(std::memory_order_acquire); }

    // Releases what is still queued, here, on the receiver's thread.
    void reset() {
        if (state_) {
            state_->receiver_alive.store(false, std::memory_order_release);
            drain();
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::BoundedState<T>> state_;
};

// A new bounded channel of `capacity` slots (at least 1), made here (not on the
// audio thread): its sending end and its receiving end.
template <typename T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedState<T>>(capacity < 1 ? 1 : capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace platform
