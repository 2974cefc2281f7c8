// Reading a property list beside its receiver (see plist_relay.h).
#include "platform/plist/plist_relay.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::plist {

namespace {

enum class Event : unsigned char { BeginDict, Key, EndDict, BeginArray, EndArray, String, Integer, Boolean, Other, Restart };

// A block is handed over once it holds this many bytes of events; at most BLOCKS_AHEAD wait
// for the receiver, so a slow receiver holds the reader back instead of the memory growing.
constexpr std::size_t BLOCK = 256 * 1024;
constexpr std::size_t BLOCKS_AHEAD = 8;

class Relay final : public Handler {
public:
    explicit Relay(Handler& receiver) : receiver_(receiver) {
        block_.reserve(BLOCK + 1024);
        spare_.reserve(BLOCKS_AHEAD + 2);  // every block there can be: returning one never allocates
        thread_ = std::thread([this] { run(); });
    }

    ~Relay() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    void begin_dict() override { put(Event::BeginDict); }
    void key(std::string_view key) override { put_text(Event::Key, key); }
    void end_dict() override { put(Event::EndDict); }
    void begin_array() override { put(Event::BeginArray); }
    void end_array() override { put(Event::EndArray); }
    void string(std::string_view text) override { put_text(Event::String, text); }
    void integer(const Integer& value) override {
        put(Event::Integer);
        append(&value, sizeof value);
    }
    void boolean(bool value) override {
        put(Event::Boolean);
        block_.push_back(value ? 1 : 0);
    }
    void other(Other::Kind kind) override {
        put(Event::Other);
        block_.push_back(static_cast<char>(kind));
    }
    void restart() override { put(Event::Restart); }

    // Hands over what is left and waits until the receiver has had every event.
    // Return: false when the receiver ran out of memory. Throws what else the receiver threw
    // or, after that, what handing over the last block threw.
    bool finish() {
        std::exception_ptr own;
        if (!block_.empty()) {
            try {
                hand_over();
            } catch (...) {
                own = std::current_exception();
            }
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (failure_) {
            try {
                std::rethrow_exception(failure_);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        if (own) std::rethrow_exception(own);
        return true;
    }

private:
    // Each event is written whole into the current block, which goes over once it is full.
    // Once the receiver has failed, the reader is stopped as by a failed allocation of its own.
    void put(Event event) {
        if (block_.size() >= BLOCK) hand_over();
        if (failed_.load(std::memory_order_relaxed)) throw std::bad_alloc();
        block_.push_back(static_cast<char>(event));
    }
    void put_text(Event event, std::string_view text) {
        put(event);
        const std::size_t size = text.size();
        append(&size, sizeof size);
        append(text.data(), size);
    }
    void append(const void* bytes, std::size_t size) { block_.append(static_cast<const char*>(bytes), size); }

    void hand_over() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waiting_.size() < BLOCKS_AHEAD || failed_.load(); });
        if (failed_.load()) throw std::bad_alloc();
        waiting_.push_back(std::move(block_));
        if (spare_.empty()) {
            block_ = std::string();
            block_.reserve(BLOCK + 1024);
        } else {
            block_ = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        changed_.notify_one();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
            if (waiting_.empty()) return;
            std::string block = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            room_.notify_one();
            std::exception_ptr failure;
            if (!failed_.load()) {
                try {
                    replay(block);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            block.clear();
            lock.lock();
            spare_.push_back(std::move(block));
            if (failure) {
                failure_ = failure;
                failed_.store(true);
                room_.notify_one();
            }
        }
    }

    void replay(std::string_view block) {
        std::size_t at = 0;
        auto take = [&](void* out, std::size_t size) {
            std::memcpy(out, block.data() + at, size);
            at += size;
        };
        auto text = [&] {
            std::size_t size = 0;
            take(&size, sizeof size);
            const std::string_view t = block.substr(at, size);
            at += size;
            return t;
        };
        while (at < block.size()) {
            const auto event = static_cast<Event>(block[at++]);
            switch (event) {
            case Event::BeginDict: receiver_.begin_dict(); break;
            case Event::Key: receiver_.key(text()); break;
            case Event::EndDict: receiver_.end_dict(); break;
            case Event::BeginArray: receiver_.begin_array(); break;
            case Event::EndArray: receiver_.end_array(); break;
            case Event::String: receiver_.string(text()); break;
            case Event::Integer: {
                Integer value;
                take(&value, sizeof value);
                receiver_.integer(value);
                break;
            }
            case Event::Boolean: receiver_.boolean(block[at++] != 0); break;
            case Event::Other: receiver_.other(static_cast<Other::Kind>(block[at++])); break;
            case Event::Restart: receiver_.restart(); break;
            }
        }
    }

    Handler& receiver_;
    std::string block_;  // being written by the reader

    std::mutex mutex_;
    std::condition_variable changed_;  // a block is waiting, or the reading is over
    std::condition_variable room_;     // a block was taken, or the receiver failed
    std::deque<std::string> waiting_;
    std::vector<std::string> spare_;  // emptied blocks, written again
    bool closing_ = false;

    std::atomic<bool> failed_ = false;
    std::exception_ptr failure_;  // what the receiver threw; set with failed_, under the mutex
    std::thread thread_;
};

}  // namespace

std::expected<void, std::string> read_file_beside(const std::filesystem::path& path, Handler& handler) {
    std::optional<Relay> relay;
    try {
        relay.emplace(handler);
    } catch (const std::system_error&) {
        return read_file(path, handler);  // no second thread to be had: read on this one
    } catch (const std::bad_alloc&) {
        return std::unexpected(OUT_OF_MEMORY);
    }
    std::expected<void, std::string> answer = read_file(path, *relay);
    bool received = false;
    try {
        received = relay->finish();
    } catch (const std::bad_alloc&) {
        return std::unexpected(OUT_OF_MEMORY);
    }
    if (!received) return std::unexpected(OUT_OF_MEMORY);
    return answer;
}

}  // namespace platform::plist
