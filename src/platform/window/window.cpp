#include "platform/window/window.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include <SDL.h>
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "platform/window/fonts.h"
#include "platform/window/gl_textures.h"
#include "platform/window/input_order.h"
#include "platform/window/keyboard_state.h"
#include "platform/window/pointer_state.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Continuous repainting never runs faster than this (virtual displays have no vertical sync).
constexpr auto MIN_FRAME_INTERVAL = std::chrono::milliseconds(8);
// A screenshot shows the window this many frames after its request, so that what the request
// changed is drawn.
constexpr int SCREENSHOT_DELAY_FRAMES = 2;
// The text cursor blinks while a text field has the focus.
constexpr auto CARET_REPAINT = std::chrono::milliseconds(500);
// How long start-up keeps trying a display that DISPLAY or WAYLAND_DISPLAY names, and the pauses
// between the tries (doubling from the first to the longest).
constexpr auto DISPLAY_WAIT = std::chrono::seconds(5);
constexpr auto FIRST_DISPLAY_RETRY = std::chrono::milliseconds(20);
constexpr auto LONGEST_DISPLAY_RETRY = std::chrono::milliseconds(500);

// SDL's events and video, started by `start_video`; SDL_Quit when it goes, whether or not they
// started.
struct SdlGuard {
    ~SdlGuard() { SDL_Quit(); }
};

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct GlContextDeleter {
    void operator()(void* context) const { SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context)); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

struct ImGuiContextGuard {
    ImGuiContext* context = ImGui::CreateContext();
    ~ImGuiContextGuard() { ImGui::DestroyContext(context); }
};
struct SdlBackendGuard {
    bool ok;
    ~SdlBackendGuard() {
        if (ok) ImGui_ImplSDL2_Shutdown();
    }
};
struct GlBackendGuard {
    bool ok;
    ~GlBackendGuard() {
        if (ok) ImGui_ImplOpenGL3_Shutdown();
    }
};

std::string sdl_error() {
    const char* text = SDL_GetError();
    return text != nullptr && *text != '\0' ? text : "erreur inconnue";
}

std::unexpected<std::string> cannot_create(std::string_view why) {
    return std::unexpected("la fenêtre ne peut pas être créée : " + std::string(why));
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// SDL falls back to an invisible window when no display answers; only a driver asked for by name
// may be one that shows nothing.
bool invisible_driver_refused() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return true;
    const std::string_view name(driver);
    if (name != "offscreen" && name != "dummy") return false;
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    return wanted == nullptr || name != wanted;
}

// While it lives, a SIGPIPE raised on this thread is discarded instead of ending the process. X
// clients write their greeting as soon as they connect, without guarding the write: a server
// that drops the connection first (as one does while it resets) would otherwise kill the program
// on the spot. A SIGPIPE already pending when it starts is left alone.
class SigpipeDiscarded {
public:
    SigpipeDiscarded() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    ~SigpipeDiscarded() {
        if (!blocked_) return;
        sigset_t pending;
        if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeDiscarded(const SigpipeDiscarded&) = delete;
    SigpipeDiscarded& operator=(const SigpipeDiscarded&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool was_pending_ = false;
    bool blocked_ = false;
};

// One try at SDL's events and video; a connection the display drops ends it, never the process.
bool init_sdl() {
    SigpipeDiscarded discarded;
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

// The displays the environment names: SDL's drivers that show a window on them, in SDL's own order
// of preference ("x11,wayland"), and the names as the user set them ("DISPLAY=:0").
struct NamedDisplays {
    std::string drivers;
    std::string names;
};

NamedDisplays named_displays() {
    NamedDisplays named;
    const auto add = [&](const char* variable, const char* driver) {
        if (!env_set(variable)) return;
        if (!named.drivers.empty()) {
            named.drivers += ',';
            named.names += ", ";
        }
        named.drivers += driver;
        named.names += std::string(variable) + '=' + std::getenv(variable);
    };
    add("DISPLAY", "x11");
    add("WAYLAND_DISPLAY", "wayland");
    return named;
}

// Starts SDL's events and video on a display that shows the window.
// SDL_VIDEODRIVER, when set, is obeyed as it stands. Otherwise, when DISPLAY or WAYLAND_DISPLAY
// names a display, only the drivers that show a window there are tried, again and again for up to
// DISPLAY_WAIT: an X server that has just lost its last client resets and drops the connections
// that reach it meanwhile (a busy machine stretches the reset), and a session may start the
// program a moment before its server answers. When they still fail, SDL's own order is tried once
// more, so that any driver it would have found is still found; an invisible one is refused.
// Return: nothing, or why no display could be reached (French, with SDL's own cause). SDL_Quit is
// the caller's in either case.
std::expected<void, std::string> start_video() {
    // One try in SDL's own order; `invisible` says why a driver that shows nothing is refused.
    const auto init_once = [](const std::string& invisible) -> std::expected<void, std::string> {
        if (!init_sdl()) return cannot_create(sdl_error());
        if (invisible_driver_refused()) return cannot_create(invisible);
        return {};
    };
    if (env_set("SDL_VIDEODRIVER")) {
        return init_once(std::string("le pilote vidéo demandé (SDL_VIDEODRIVER=") + std::getenv("SDL_VIDEODRIVER") +
                         ") n'affiche rien");
    }
    const NamedDisplays named = named_displays();
    if (named.drivers.empty()) return init_once("aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY)");

    SDL_SetHint(SDL_HINT_VIDEODRIVER, named.drivers.c_str());
    const auto give_up = Clock::now() + DISPLAY_WAIT;
    auto pause = FIRST_DISPLAY_RETRY;
    std::string cause;
    while (true) {
        if (init_sdl()) {
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            return {};
        }
        cause = sdl_error();
        if (Clock::now() + pause > give_up) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LONGEST_DISPLAY_RETRY);
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (init_sdl() && !invisible_driver_refused()) return {};
    return cannot_create("l'écran ne répond pas (" + named.names + ") : " + cause);
}

void set_icon(SDL_Window* window, const Image& icon) {
    if (icon.empty() || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return;
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
        static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32));
    if (surface) SDL_SetWindowIcon(window, surface.get());
}

// The window's pixels as drawn in the back buffer, top row first, opaque.
Image read_back_buffer(SDL_Window* window) {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    Image image;
    if (width <= 0 || height <= 0) return image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    const std::size_t row = std::size_t{image.width} * 4;
    std::vector<std::uint8_t> bottom_up(row * image.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    image.rgba.resize(bottom_up.size());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::memcpy(image.rgba.data() + y * row, bottom_up.data() + (image.height - 1 - y) * row, row);
    }
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
}

std::optional<PointerButton> pointer_button(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return PointerButton::Primary;
        case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
        default: return std::nullopt;
    }
}

// The modifiers an SDL key event says were held.
KeyMods key_mods(Uint16 sdl_mods) {
    return KeyMods{(sdl_mods & KMOD_CTRL) != 0, (sdl_mods & KMOD_SHIFT) != 0, (sdl_mods & KMOD_ALT) != 0,
                   (sdl_mods & KMOD_GUI) != 0};
}

// The keys the application reads by the symbol the keyboard layout prints on them.
std::optional<Key> named_key(SDL_Keycode symbol) {
    switch (symbol) {
        case SDLK_q: return Key::Q;
        case SDLK_p: return Key::P;
        default: return std::nullopt;
    }
}

// The events gathered between two frames, but for keys and text, which go straight to the
// keyboard's queue (no hook rewrites them). The pointer's moves keep their place among its button
// events, which the application's hook sees and may rewrite. Each event, key or pointer, carries its
// place among all the window's input.
struct FrameInput {
    std::vector<PointerEvent> pointer_events;
    std::vector<std::uint8_t> pointer_clicks;  // the system's count of successive clicks, per event
    std::vector<std::uint64_t> pointer_orders;  // the place of each event among all input
    std::vector<PointerMove> pointer_moves;    // the last of the moves between two button events
    std::vector<std::filesystem::path> dropped;
    bool any = false;   // any event that may change what is drawn
    bool quit = false;

    void move(std::optional<ImVec2> to, std::uint64_t order) {
        const PointerMove move{pointer_events.size(), to, order};
        if (!pointer_moves.empty() && pointer_moves.back().after == move.after) {
            pointer_moves.back() = move;
        } else {
            pointer_moves.push_back(move);
        }
    }
};

class Shell {
public:
    Shell(SDL_Window* window, Context& context, GlTextures& textures)
        : window_(window), context_(context), textures_(textures), ctrl_held_((SDL_GetModState() & KMOD_CTRL) != 0) {}

    void loop(Application& app) {
        bool want_frame = true;
        std::optional<Clock::time_point> deadline;
        Clock::time_point last_frame{};
        bool closing = false;
        while (true) {
            FrameInput input;
            if (!want_frame) wait(deadline, input);
            drain(input);
            if (input.quit) closing = true;
            if (closing) {
                if (app.may_close()) return;
                if (app.close_given_up()) {
                    closing = false;
                } else {
                    // Held back: a frame comes at least every CLOSE_ASK_EVERY, input or not.
                    const auto ask = Clock::now() + CLOSE_ASK_EVERY;
                    if (!deadline || ask < *deadline) deadline = ask;
                }
            }
            const auto now = Clock::now();
            if (deadline && now >= *deadline) want_frame = true;
            if (context_.take_repaint()) want_frame = true;
            if (!want_frame && !input.any) continue;

            // A frame that goes on feeding queued input runs at once.
            if (!input_waits_ && now - last_frame < MIN_FRAME_INTERVAL) {
                SDL_Delay(static_cast<Uint32>(
                    std::chrono::ceil<std::chrono::milliseconds>(MIN_FRAME_INTERVAL - (now - last_frame)).count()));
            }
            last_frame = Clock::now();
            frame(app, std::move(input));
            if (context_.take_close_request()) closing = true;
            if (closing) {
                if (app.may_close()) return;
                if (app.close_given_up()) closing = false;
            }

            const bool had_input = input_seen_;
            deadline = context_.take_repaint_deadline();
            if (closing) {
                const auto ask = Clock::now() + CLOSE_ASK_EVERY;
                if (!deadline || ask < *deadline) deadline = ask;
            }
            if (ImGui::GetIO().WantTextInput) {
                const auto caret = Clock::now() + CARET_REPAINT;
                if (!deadline || caret < *deadline) deadline = caret;
            }
            // One more frame after input lets hover and layout settle on the new state; more while
            // the toolkit has not yet seen every click, key and text, or what one did is not yet
            // drawn.
            want_frame = context_.take_repaint() || had_input || screenshot_.has_value() || !pointer_.settled() ||
                         !keyboard_.settled();
        }
    }

private:
    void wait(const std::optional<Clock::time_point>& deadline, FrameInput& input) {
        SDL_Event event;
        if (!deadline) {
            if (SDL_WaitEvent(&event) != 0) handle(event, input);
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(left, 1 << 30))) != 0) {
            handle(event, input);
        }
    }

    void drain(FrameInput& input) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle(event, input);
    }

    void handle(const SDL_Event& event, FrameInput& input) {
        switch (event.type) {
            case SDL_QUIT: input.quit = true; return;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) input.quit = true;
                if (event.window.event == SDL_WINDOWEVENT_LEAVE) input.move(std::nullopt, next_order_++);
                ImGui_ImplSDL2_ProcessEvent(&event);
                input.any = true;
                return;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (auto button = pointer_button(event.button.button)) {
                    input.pointer_events.push_back(PointerEvent{
                        *button, event.type == SDL_MOUSEBUTTONDOWN, ctrl_held_,
                        ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y))});
                    input.pointer_clicks.push_back(event.button.clicks);
                    input.pointer_orders.push_back(next_order_++);
                    input.any = true;
                }
                return;
            case SDL_MOUSEMOTION:
                input.move(ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)),
                           next_order_++);
                input.any = true;
                return;
            case SDL_DROPFILE:
                if (event.drop.file != nullptr) {
                    input.dropped.emplace_back(event.drop.file);
                    SDL_free(event.drop.file);
                }
                input.any = true;
                return;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                ctrl_held_ = (event.key.keysym.mod & KMOD_CTRL) != 0;
                // The system's repeats of a held key are no new presses: the toolkit repeats it.
                if (event.key.repeat == 0) {
                    keyboard_.key(KeyEvent{static_cast<int>(event.key.keysym.scancode), event.type == SDL_KEYDOWN,
                                           key_mods(event.key.keysym.mod), named_key(event.key.keysym.sym)},
                                  next_order_++);
                }
                input.any = true;
                return;
            case SDL_TEXTINPUT:
                keyboard_.text(event.text.text, next_order_++);
                input.any = true;
                return;
            default:
                if (event.type == context_.repaint_signal()->wake_event.load()) return;  // take_repaint sees it
                if (ImGui_ImplSDL2_ProcessEvent(&event)) input.any = true;
                return;
        }
    }

    void frame(Application& app, FrameInput input) {
        input_seen_ = input.any;
        context_.take_repaint();  // requests from now on ask for the next frame
        app.raw_input_hook(input.pointer_events);
        // An event the hook added takes the place of the last one before it.
        pointer_.queue(input.pointer_events, input.pointer_clicks, input.pointer_moves, input.pointer_orders);
        take_in_order(pointer_, keyboard_, ImGui::GetIO());
        input_waits_ = pointer_.next_order().has_value() || keyboard_.next_order().has_value();
        context_.begin_frame(std::move(input.dropped), keyboard_.pressed(Key::Q), keyboard_.pressed(Key::P));

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        pointer_.feed(ImGui::GetIO());
        keyboard_.feed(ImGui::GetIO());
        ImGui::NewFrame();
        pointer_.count_clicks(ImGui::GetIO());
        app.ui(context_);
        ImGui::Render();

        // A frame that leaves input waiting is not drawn (ShownFrames); one a screenshot waits for is.
        auto request = context_.take_screenshot_request();
        const bool show = shown_frames_.show(Clock::now(), input_waits_ && !request && !screenshot_);
        if (show) {
            const ImGuiIO& io = ImGui::GetIO();
            glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                       static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
            glClearColor(0.f, 0.f, 0.f, 1.f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }

        if (request) {
            screenshot_ = std::move(*request);
            screenshot_frames_left_ = SCREENSHOT_DELAY_FRAMES;
        } else if (screenshot_ && --screenshot_frames_left_ <= 0) {
            Image image = read_back_buffer(window_);
            auto done = std::move(*screenshot_);
            screenshot_.reset();
            done(std::move(image));
        }
        if (show) SDL_GL_SwapWindow(window_);
        textures_.end_frame();
    }

    SDL_Window* window_;
    Context& context_;
    GlTextures& textures_;
    PointerState pointer_;
    KeyboardState keyboard_;
    std::uint64_t next_order_ = 0;  // the place of the next event among all input
    bool input_waits_ = false;      // the last frame left events in the queues
    ShownFrames shown_frames_;
    bool ctrl_held_;
    bool input_seen_ = false;
    std::optional<ScreenshotCallback> screenshot_;
    int screenshot_frames_left_ = 0;
};

}  // namespace

std::expected<void, std::string> run(const WindowOptions& options, const AppFactory& factory) {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The system counts double clicks (PointerState) by the toolkit's rules: two presses within
    // 0.30 s and 6 points of each other.
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "300");
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "6");
    SdlGuard sdl;
    if (auto video = start_video(); !video) return video;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    const auto flags = static_cast<SDL_WindowFlags>(SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(options.inner_size.x), static_cast<int>(options.inner_size.y), flags));
    if (!window) return cannot_create(sdl_error());
    if (options.min_inner_size.x > 0 || options.min_inner_size.y > 0) {
        SDL_SetWindowMinimumSize(window.get(), static_cast<int>(options.min_inner_size.x),
                                 static_cast<int>(options.min_inner_size.y));
    }
    if (options.icon) set_icon(window.get(), *options.icon);

    std::unique_ptr<void, GlContextDeleter> gl(SDL_GL_CreateContext(window.get()));
    if (!gl) return cannot_create("OpenGL 3.2 : " + sdl_error());
    SDL_GL_MakeCurrent(window.get(), gl.get());
    SDL_GL_SetSwapInterval(1);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    ImGuiContextGuard imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing persists through the toolkit
    io.LogFilename = nullptr;
    if (auto fonts = load_fonts(*io.Fonts); !fonts) {
        std::fprintf(stderr, "%s\n", fonts.error().c_str());
        io.Fonts->Clear();
        io.Fonts->AddFontDefault();
    }
    SdlBackendGuard sdl_backend{ImGui_ImplSDL2_InitForOpenGL(window.get(), gl.get())};
    if (!sdl_backend.ok) return cannot_create("interface SDL");
    GlBackendGuard gl_backend{ImGui_ImplOpenGL3_Init("#version 150")};
    if (!gl_backend.ok) return cannot_create("interface OpenGL");

    auto owned_textures = std::make_unique<GlTextures>();
    GlTextures& textures = *owned_textures;
    Context context(std::move(owned_textures));
    const auto wake_event = SDL_RegisterEvents(1);
    if (wake_event != static_cast<Uint32>(-1)) context.repaint_signal()->wake_event.store(wake_event);

    {
        std::unique_ptr<Application> app = factory(context);
        if (app) {
            Shell shell(window.get(), context, textures);
            shell.loop(*app);
        }
    }
    {
        // Workers may still ask for a frame (a detached loader, the MIDI input): none pushes an
        // event once SDL goes.
        std::lock_guard lock(context.repaint_signal()->pushing);
        context.repaint_signal()->wake_event.store(0);
    }
    return {};
}

}  // namespace platform
