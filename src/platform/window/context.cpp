/*
 * Carries requests between the application and the window shell. The application's calls only set
 * fields or the shared RepaintSignal flag, and the shell's take_* calls read and clear them once
 * per frame. Only Repainter::request crosses threads: the first request after a take pushes the
 * shell's wake event.
 */
#include "platform/window/context.h"

#include <mutex>
#include <utility>

#include <SDL.h>

namespace platform {

void Repainter::request() const {
    if (!signal_) return;
    // Only the request that raises the flag wakes the shell: a burst of requests costs one event.
    if (signal_->pending.exchange(true, std::memory_order_acq_rel)) return;
    // Held while pushing so the shell cannot reset wake_event and shut SDL down between the load
    // and the push.
    std::lock_guard lock(signal_->pushing);
    if (const std::uint32_t type = signal_->wake_event.load(std::memory_order_acquire); type != 0) {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);  // thread-safe; a full queue only loses a wake-up already due
    }
}

Context::Context(std::unique_ptr<TextureStore> textures) : textures_(std::move(textures)) {}

void Context::request_repaint() {
    // No event is pushed: this runs on the main thread, and the shell calls take_repaint after the
    // frame.
    signal_->pending.store(true, std::memory_order_release);
}

void Context::request_repaint_after(std::chrono::milliseconds delay) {
    const auto at = std::chrono::steady_clock::now() + delay;
    // Only the earliest deadline is kept until the shell takes it.
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

bool Context::key_pressed(Key key) const {
    return key == Key::Q ? q_pressed_ : p_pressed_;
}

void Context::request_screenshot(ScreenshotCallback done) {
    screenshot_ = std::move(done);
}

void Context::begin_frame(std::vector<std::filesystem::path> dropped, bool q_pressed, bool p_pressed) {
    dropped_ = std::move(dropped);
    q_pressed_ = q_pressed;
    p_pressed_ = p_pressed;
}

// Clearing the flag lets the next request() from another thread push a wake event again.
bool Context::take_repaint() {
    return signal_->pending.exchange(false, std::memory_order_acq_rel);
}

std::optional<std::chrono::steady_clock::time_point> Context::take_repaint_deadline() {
    return std::exchange(deadline_, std::nullopt);
}

std::optional<ScreenshotCallback> Context::take_screenshot_request() {
    return std::exchange(screenshot_, std::nullopt);
}

}  // namespace platform
