#pragma once
// Files the DJ asked to save under a name of their choice (a configuration, a mapping), written
// from a thread of their own so that no frame waits for the disk: each save is written once, in
// the order asked, and its outcome waits for the owner to take it. The end writes every save
// still waiting.
//
// Thread contract: save(), take_done(), pending(), idle(), wait_idle(), on_done() and the
// destructor on the owner's thread (the main thread); the writes on the saves' thread, started at
// the first save. save() never waits for a write: the lock it takes is held by the thread only to
// take a save or record an outcome, never while writing.

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "config/file_io.h"

namespace config {

// `What` tells the owner what each save was (kept with it, never looked at here).
template <typename What>
class FileSaves {
public:
    struct Done {
        What what;
        std::filesystem::path path;
        std::expected<void, std::string> written;  // or why not, in French (replace_file)
    };

    FileSaves() = default;
    // Writes every save still waiting, then ends the thread.
    ~FileSaves() {
        {
            std::lock_guard hold(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    FileSaves(const FileSaves&) = delete;
    FileSaves& operator=(const FileSaves&) = delete;

    // Called on the saves' thread after each save has ended, outside the lock (the window's
    // repaint, so that the outcome is said without waiting for input). Before the first save.
    void on_done(std::function<void()> wake) { wake_ = std::move(wake); }

    // Hands `text` over to be written to `path` with replace_file() (a file there is replaced whole
    // or left as it was) and returns.
    void save(What what, std::filesystem::path path, std::string text) {
        bool start = false;
        {
            std::lock_guard hold(lock_);
            waiting_.push_back(Save{std::move(what), std::move(path), std::move(text)});
            start = !thread_.joinable();
        }
        if (start) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: written here, late rather than never.
                std::unique_lock hold(lock_);
                while (!waiting_.empty()) write_next(hold);
                return;
            }
        }
        changed_.notify_all();
    }

    // The saves that have ended since the last call, in the order they were asked.
    [[nodiscard]] std::vector<Done> take_done() {
        std::lock_guard hold(lock_);
        return std::exchange(done_, {});
    }

    // What the saves not yet ended are, in the order asked.
    [[nodiscard]] std::vector<What> pending() const {
        std::lock_guard hold(lock_);
        std::vector<What> whats;
        if (writing_) whats.push_back(*writing_);
        for (const Save& save : waiting_) whats.push_back(save.what);
        return whats;
    }

    // Whether every save handed over has ended (written or failed).
    [[nodiscard]] bool idle() const {
        std::lock_guard hold(lock_);
        return waiting_.empty() && !writing_;
    }

    // Waits until every save handed over has ended: for the end of the program and for tests,
    // never in a frame.
    void wait_idle() const {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return waiting_.empty() && !writing_; });
    }

private:
    struct Save {
        What what;
        std::filesystem::path path;
        std::string text;
    };

    void run() {
        std::unique_lock hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return !waiting_.empty() || ending_; });
            if (waiting_.empty()) return;  // ending, and everything written
            write_next(hold);
            changed_.notify_all();
            if (wake_) {
                hold.unlock();
                wake_();
                hold.lock();
            }
        }
    }

    // Writes the first save waiting and records its outcome. Pre: `hold` holds the lock, and a save
    // waits; the lock is let go while writing.
    void write_next(std::unique_lock<std::mutex>& hold) {
        Save save = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = save.what;
        hold.unlock();
        std::expected<void, std::string> written;
        try {
            written = replace_file(save.path, save.text);
        } catch (const std::bad_alloc&) {
            written = std::unexpected(std::string("mémoire insuffisante"));
        }
        save.text = {};
        hold.lock();
        done_.push_back(Done{std::move(save.what), std::move(save.path), std::move(written)});
        writing_.reset();
    }

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<Save> waiting_;
    std::optional<What> writing_;
    std::vector<Done> done_;
    bool ending_ = false;
    std::function<void()> wake_;
    std::thread thread_;
};

}  // namespace config
