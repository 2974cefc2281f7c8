#pragma once
// What the tests that open the real window share: whether a display is there, a watchdog that
// closes a window that would never close, and events handed to SDL as the system delivers them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

namespace test_window {

inline bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A display to open the window on, or a video driver asked for by name (SDL_VIDEODRIVER=offscreen
// renders without any display).
inline bool has_display() {
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("SDL_VIDEODRIVER");
}

// A wake-up that never arrives would hang the loop: after `limit` the watchdog sets `fired` and
// asks the window to close. It lives inside the application, so it starts once SDL runs and stops
// (at once, when the window closed by itself) before SDL shuts down. `fired` is for the test to
// read once the window has closed; the application reads `has_fired`.
class Watchdog {
public:
    explicit Watchdog(bool& fired, std::chrono::seconds limit = std::chrono::seconds(60))
        : thread_([this, &fired, limit] {
              std::unique_lock lock(mutex_);
              if (wake_.wait_for(lock, limit, [this] { return cancelled_; })) return;
              fired = true;
              has_fired_ = true;
              SDL_Event quit{};
              quit.type = SDL_QUIT;
              SDL_PushEvent(&quit);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    [[nodiscard]] bool has_fired() const { return has_fired_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<bool> has_fired_{false};
    std::thread thread_;
};

// Calls `fire` on a thread of its own each time the window has drawn no frame for `quiet` since a
// frame drawn after the last call: the window has nothing more to draw and waits for events.
// `frame` is the application's to call in every frame (main thread).
class QuietTrigger {
public:
    QuietTrigger(std::chrono::milliseconds quiet, std::function<void()> fire)
        : quiet_(quiet), fire_(std::move(fire)), thread_([this] { watch(); }) {}
    ~QuietTrigger() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    QuietTrigger(const QuietTrigger&) = delete;
    QuietTrigger& operator=(const QuietTrigger&) = delete;

    void frame() {
        std::lock_guard lock(mutex_);
        drawn_ = true;
        last_frame_ = std::chrono::steady_clock::now();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!cancelled_) {
            if (!drawn_) {
                wake_.wait_for(lock, quiet_);
                continue;
            }
            const auto due = last_frame_ + quiet_;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            drawn_ = false;
            fire_();
        }
    }

    const std::chrono::milliseconds quiet_;
    const std::function<void()> fire_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_frame_;
    std::thread thread_;
};

// Puts `event` on SDL's queue, where the window's next look at its events finds it.
inline void push(const SDL_Event& event) {
    SDL_Event copy = event;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}

}  // namespace test_window
