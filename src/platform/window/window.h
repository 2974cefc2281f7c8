#pragma once
// The window shell: one SDL2 window with an OpenGL 3 context, drawn by Dear ImGui.
//
// `run` opens the window, builds the application through the creation function, then runs the
// frame loop until the window is closed (or SIGINT / SIGTERM arrive, which close it the same way).
// Each frame: the events since the last frame are collected; the application's raw-input hook may
// rewrite the pointer-button events; the shell feeds the toolkit its own pointer and keyboard
// state, which queue what a frame cannot show and feed it in the frames after (pointer_state.h,
// keyboard_state.h); the application's `ui` draws; the frame is rendered. While queued input waits
// the frames follow each other; without input, waiting input or a repaint request the loop sleeps.
// Main thread only.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "platform/window/context.h"
#include "platform/image/image.h"

namespace platform {

struct WindowOptions {
    std::string title;
    ImVec2 inner_size{800, 600};      // points
    ImVec2 min_inner_size{0, 0};      // points; 0 = no minimum
    std::optional<Image> icon;        // window icon
};

// While the application holds back a close, how often the shell asks it again.
inline constexpr std::chrono::milliseconds CLOSE_ASK_EVERY{100};

class Application {
public:
    virtual ~Application() = default;

    // Runs once per frame before the toolkit sees the frame's events: may rewrite, drop or add
    // pointer-button events (all other events reach the toolkit unchanged). Main thread.
    virtual void raw_input_hook(std::vector<PointerEvent>& events) { (void)events; }

    // Draws one frame, between the toolkit's NewFrame and Render. Main thread.
    virtual void ui(Context& context) = 0;

    // Whether the window may close now that it was asked to. While the answer is no, the shell
    // goes on drawing frames (at least every CLOSE_ASK_EVERY) and asks again after each; further
    // requests to close change nothing, unless the close was given up (close_given_up). Main
    // thread.
    virtual bool may_close() { return true; }

    // Asked each time may_close() said no: whether the application gave the close up rather than
    // holding it back (for example, a write it waited for failed and the window must say so). The
    // window then stays open, and only a new request to close it asks may_close() again. Main
    // thread.
    virtual bool close_given_up() { return false; }
};

// Builds the application once the window, the toolkit context and the fonts exist and before the
// first frame. Returns nullptr to end the run at once.
using AppFactory = std::function<std::unique_ptr<Application>(Context& context)>;

// Opens the window and runs it until it closes; the application is destroyed before the window.
// Returns an error (French text) when the window or its GL context cannot be created, before the
// factory runs. A display that DISPLAY or WAYLAND_DISPLAY names is tried for up to 5 s before the
// error, which then names it with SDL's cause. With no display, SDL's offscreen driver is refused
// unless SDL_VIDEODRIVER asks for it.
std::expected<void, std::string> run(const WindowOptions& options, const AppFactory& factory);

}  // namespace platform
