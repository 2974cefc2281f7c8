// Screenshots of Quenzo's interface in named states, for reviewing it: opens the real window, builds
// each state of the table (states.cpp) on a fresh App with generated tracks and library, and saves
// the window as OUTDIR/<state>.png. Run it through scripts/screenshots, which gives it a virtual
// display and virtual sound devices.
//
// Usage: quenzo_screenshots OUTDIR [STATE...]   pictures every state, or those named
//        quenzo_screenshots --list               prints "name width height" for each state

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/app_icon.h"
#include "app/drag_label.h"
#include "platform/image/image.h"
#include "platform/audio/portaudio_host.h"
#include "platform/window/window.h"
#include "session.h"
#include "support/temp_dir.h"

namespace shots {
namespace {

using Clock = std::chrono::steady_clock;

// A state that has not reached its picture in this time is given up.
constexpr auto STATE_TIMEOUT = std::chrono::seconds(30);

class Shooter final : public platform::Application {
public:
    // `failed` is set when a state could not be pictured.
    Shooter(std::vector<const State*> todo, const Media& media, std::filesystem::path out, bool& failed)
        : todo_(std::move(todo)), media_(media), out_(std::move(out)), failed_(failed) {}

    void ui(platform::Context& context) override {
        context.request_repaint();
        if (next_ >= todo_.size() && !app_) {
            context.request_close();
            return;
        }
        if (!app_ && !start(context)) return;

        const State& state = *todo_[next_];
        const auto now = Clock::now();
        session_->step_seconds = std::chrono::duration<double>(now - step_started_).count();
        if (step_ < state.steps.size() && !acted_) {
            acted_ = true;
            step_started_ = now;
            session_->step_seconds = 0;
            if (state.steps[step_].act) state.steps[step_].act(*session_);
        }

        app_->ui(context);
        if (session_->drag) {
            if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern |
                                           ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
                ImGui::SetDragDropPayload(app::TRACK_DRAG_PAYLOAD, &*session_->drag, sizeof *session_->drag);
                ImGui::EndDragDropSource();
            }
        }

        if (step_ < state.steps.size()) {
            const Step& step = state.steps[step_];
            if (!step.done || step.done(*session_)) {
                ++step_;
                acted_ = false;
            }
        } else if (!shot_requested_) {
            shot_requested_ = true;
            const auto path = out_ / (state.name + ".png");
            context.request_screenshot([this, path](platform::Image image) {
                if (auto written = platform::write_png(image, path); !written) {
                    std::fprintf(stderr, "captures : %s\n", written.error().c_str());
                    failed_ = true;
                }
                shot_taken_ = true;
            });
        }
        if (shot_taken_) {
            finish();
        } else if (now - state_started_ > STATE_TIMEOUT) {
            std::fprintf(stderr, "captures : l'état « %s » n'est pas prêt après %lld s (étape %zu)\n",
                         state.name.c_str(), static_cast<long long>(STATE_TIMEOUT.count()), step_);
            failed_ = true;
            finish();
        }
    }

private:
    // Brings the window to the state's size, then builds a fresh App. Return: whether the App exists.
    bool start(platform::Context& context) {
        const State& state = *todo_[next_];
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        if (display.x != state.window.x || display.y != state.window.y) {
            if (!resizing_) {
                resizing_ = true;
                state_started_ = Clock::now();
                SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), static_cast<int>(state.window.x),
                                  static_cast<int>(state.window.y));
            } else if (Clock::now() - state_started_ > STATE_TIMEOUT) {
                std::fprintf(stderr, "captures : la fenêtre ne prend pas la taille %gx%g\n", state.window.x,
                             state.window.y);
                failed_ = true;
                ++next_;
                resizing_ = false;
            }
            return false;
        }
        resizing_ = false;
        app_ = app::App::create(context, platform::portaudio_host(), std::nullopt);
        session_.emplace(Session{*app_, context, media_, 0, std::nullopt});
        step_ = 0;
        acted_ = false;
        shot_requested_ = false;
        shot_taken_ = false;
        state_started_ = step_started_ = Clock::now();
        return true;
    }

    // Lets go of the pointer and the App; the next frame starts the next state.
    void finish() {
        if (session_->drag) {
            session_->drag.reset();
            session_->release();
        }
        SDL_Event leave{};
        leave.type = SDL_WINDOWEVENT;
        leave.window.event = SDL_WINDOWEVENT_LEAVE;
        leave.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        SDL_PushEvent(&leave);
        session_.reset();
        app_.reset();
        ++next_;
    }

    std::vector<const State*> todo_;
    const Media& media_;
    std::filesystem::path out_;
    std::size_t next_ = 0;
    std::unique_ptr<app::App> app_;
    std::optional<Session> session_;
    std::size_t step_ = 0;
    bool acted_ = false;
    bool resizing_ = false;
    bool shot_requested_ = false;
    bool shot_taken_ = false;
    bool& failed_;
    Clock::time_point state_started_;
    Clock::time_point step_started_;
};

int run(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const State& state : states())
            std::printf("%s %g %g\n", state.name.c_str(), state.window.x, state.window.y);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage : quenzo_screenshots DOSSIER [ÉTAT…] | --list\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::set<std::string> wanted(argv + 2, argv + argc);
    std::vector<const State*> todo;
    for (const State& state : states()) {
        if (wanted.empty() || wanted.contains(state.name)) todo.push_back(&state);
    }
    if (todo.size() < wanted.size() || todo.empty()) {
        std::fprintf(stderr, "captures : état inconnu (voir --list)\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);

    // Nothing of the user's is read or written: a home of our own, removed at the end.
    test_support::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    const auto music = home.path() / "musique";
    std::filesystem::create_directories(music);
    auto media = make_media(music);
    if (!media) {
        std::fprintf(stderr, "captures : %s\n", media.error().c_str());
        return 1;
    }

    platform::quiet_audio_libraries();
    platform::WindowOptions options;
    options.title = "Quenzo";
    options.inner_size = todo.front()->window;
    options.icon = app::app_icon();
    bool failed = false;
    const auto ran = platform::run(options, [&](platform::Context&) -> std::unique_ptr<platform::Application> {
        return std::make_unique<Shooter>(todo, *media, out, failed);
    });
    if (!ran) {
        std::fprintf(stderr, "captures : %s\n", ran.error().c_str());
        return 1;
    }
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace shots

int main(int argc, char** argv) {
    return shots::run(argc, argv);
}
