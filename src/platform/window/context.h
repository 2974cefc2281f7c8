#pragma once
// What the window shell offers the application, at creation and in every frame: repaint requests,
// the frame's dropped files and key presses, named textures and screenshots.
//
// The window shell fills a Context before each frame and acts on the requests after it; a test or a
// benchmark can build one over MemoryTextures and drive frames headless. Main thread only, except
// `Repainter`, which any thread may use.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "platform/image/image.h"
#include "platform/window/textures.h"

namespace platform {

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

// One pointer-button event of a frame, as the raw-input hook sees and may rewrite it.
struct PointerEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;  // false: released
    bool ctrl = false;     // the Ctrl modifier was held
    ImVec2 pos;            // pointer position in points
};

// Keys read by their symbol (what the keyboard layout prints on them), not their position.
enum class Key : std::uint8_t { Q, P };

// Shared by a Context and its Repainters: a repaint request pending, and how to wake the shell.
struct RepaintSignal {
    std::atomic<bool> pending{false};
    // The event type that wakes the shell's event loop; 0 while no shell runs. Set to 0 under
    // `pushing` before the shell shuts SDL down, so that no thread pushes an event after that.
    std::atomic<std::uint32_t> wake_event{0};
    std::mutex pushing;
};

// Asks the window for a new frame from any thread but the audio thread (workers, MIDI input).
// Cheap to copy; requests made while one is pending fold into it.
class Repainter {
public:
    Repainter() = default;
    explicit Repainter(std::shared_ptr<RepaintSignal> signal) : signal_(std::move(signal)) {}

    // Thread-safe, but not for the audio thread: the request that raises the flag takes a lock to
    // wake the shell. Does nothing on an empty Repainter.
    void request() const;

private:
    std::shared_ptr<RepaintSignal> signal_;
};

using ScreenshotCallback = std::function<void(Image)>;

class Context {
public:
    explicit Context(std::unique_ptr<TextureStore> textures);

    // --- repaint (main thread) ---
    // Another frame as soon as this one is done.
    void request_repaint();
    // A frame within `delay` even without input.
    void request_repaint_after(std::chrono::milliseconds delay);
    // A handle for other threads.
    [[nodiscard]] Repainter repainter() const { return Repainter(signal_); }

    // --- input of the current frame ---
    [[nodiscard]] std::span<const std::filesystem::path> dropped_files() const { return dropped_; }
    // Whether `key` went down in this frame; a key held down does not repeat.
    [[nodiscard]] bool key_pressed(Key key) const;

    // --- textures ---
    Texture load_texture(std::string_view name, const Image& image) { return textures_->upload(name, image); }
    void release_texture(std::string_view name) { textures_->release(name); }
    [[nodiscard]] TextureStore& textures() { return *textures_; }

    // --- screenshot ---
    // Asks for an image of the window as drawn a few frames from now; `done` runs on the main thread
    // between two frames. A newer request replaces one not yet served.
    void request_screenshot(ScreenshotCallback done);

    // --- closing ---
    // Closes the window after this frame, as the window's close button does.
    void request_close() { close_ = true; }
    [[nodiscard]] bool close_requested() const { return close_; }
    // Whether a close was requested since the last call (the shell's side).
    [[nodiscard]] bool take_close_request() { return std::exchange(close_, false); }

    // --- the shell's side ---
    // Starts a frame's input: the files dropped and the keys pressed since the last frame.
    void begin_frame(std::vector<std::filesystem::path> dropped, bool q_pressed, bool p_pressed);
    // Takes the pending immediate-repaint request (from this thread or another), clearing it.
    bool take_repaint();
    // Takes the earliest timed repaint asked for since the last call.
    std::optional<std::chrono::steady_clock::time_point> take_repaint_deadline();
    // Takes the pending screenshot request.
    std::optional<ScreenshotCallback> take_screenshot_request();
    [[nodiscard]] const std::shared_ptr<RepaintSignal>& repaint_signal() const { return signal_; }

private:
    std::unique_ptr<TextureStore> textures_;
    std::shared_ptr<RepaintSignal> signal_ = std::make_shared<RepaintSignal>();
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::vector<std::filesystem::path> dropped_;
    bool q_pressed_ = false;
    bool p_pressed_ = false;
    std::optional<ScreenshotCallback> screenshot_;
    bool close_ = false;
};

}  // namespace platform
