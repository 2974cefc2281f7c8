// The real window shell: SDL2, an OpenGL 3 context and the toolkit. Needs a display (run under
// scripts/virtual-display) or a video driver named in SDL_VIDEODRIVER; without either only the
// refusal of an invisible window is checked.

#include "platform/window/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app_icon.h"
#include "platform/window/real_window.h"
#include "support/env_guard.h"
#include "theme/header.h"
#include "theme/knob.h"
#include "theme/style.h"

namespace {

using test_support::EnvGuard;
using test_window::has_display;
using test_window::push;
using test_window::Watchdog;

TEST(WindowSmoke, WithoutADisplayTheWindowIsRefused) {
    EnvGuard display("DISPLAY", nullptr);
    EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    EnvGuard driver("SDL_VIDEODRIVER", nullptr);
    bool built = false;
    auto result = platform::run(platform::WindowOptions{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), std::nullopt},
                                [&](platform::Context&) -> std::unique_ptr<platform::Application> {
                                    built = true;
                                    return nullptr;
                                });
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("la fenêtre ne peut pas être créée"), std::string::npos) << result.error();
    EXPECT_FALSE(built);
}

// What the application saw while the window ran.
struct Observed {
    bool built = false;
    int frames = 0;
    int hooks = 0;
    bool q_pressed = false;
    bool p_pressed = false;
    std::vector<std::filesystem::path> dropped;
    std::vector<platform::PointerEvent> pointer_events;
    bool primary_clicked = false;
    bool secondary_clicked = false;
    std::optional<platform::Image> shot;
    bool woken_frame = false;
    std::chrono::milliseconds timed_wait{0};
    bool closed_by_watchdog = false;
};

// Frame 1 queues input events as the system would deliver them and asks for a screenshot. The
// screenshot callback starts a thread that, once every frame has settled, asks for a repaint; that
// frame asks for another one 150 ms later, which closes the window.
class SmokeApp final : public platform::Application {
public:
    SmokeApp(platform::Context& context, Observed& seen) : seen_(seen), watchdog_(seen.closed_by_watchdog) {
        seen_.built = true;
        theme::apply();
        logo_ = context.load_texture("robot", app::app_icon()).id;
        context.request_screenshot([this, repainter = context.repainter()](platform::Image image) {
            seen_.shot = std::move(image);
            worker_ = std::thread([this, repainter] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                woken_ = true;
                repainter.request();
            });
        });
    }

    ~SmokeApp() override {
        if (worker_.joinable()) worker_.join();
    }

    // Ctrl held or not, this hook turns every primary-button event into a secondary one.
    void raw_input_hook(std::vector<platform::PointerEvent>& events) override {
        ++seen_.hooks;
        for (auto& event : events) {
            seen_.pointer_events.push_back(event);
            if (event.button == platform::PointerButton::Primary) event.button = platform::PointerButton::Secondary;
        }
    }

    void ui(platform::Context& context) override {
        ++seen_.frames;
        if (seen_.frames == 1) queue_input();
        seen_.q_pressed = seen_.q_pressed || context.key_pressed(platform::Key::Q);
        seen_.p_pressed = seen_.p_pressed || context.key_pressed(platform::Key::P);
        for (const auto& path : context.dropped_files()) seen_.dropped.push_back(path);
        seen_.primary_clicked = seen_.primary_clicked || ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        seen_.secondary_clicked = seen_.secondary_clicked || ImGui::IsMouseClicked(ImGuiMouseButton_Right);

        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, size.y / 2), IM_COL32(255, 0, 0, 255));
        list->AddRectFilled(ImVec2(0, size.y / 2), size, IM_COL32(0, 0, 255, 255));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("smoke", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        theme::header(true, false, 120.0, logo_);
        theme::knob(gain_, "GAIN", -30, 18, 0);
        ImGui::End();

        if (timed_since_) {
            seen_.timed_wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - *timed_since_);
            context.request_close();
        } else if (woken_) {
            seen_.woken_frame = true;
            timed_since_ = std::chrono::steady_clock::now();
            context.request_repaint_after(std::chrono::milliseconds(150));
        }
    }

private:
    // Events as an AZERTY keyboard sends them: the key printed Q sits where QWERTY has A.
    static void queue_input() {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.state = SDL_PRESSED;
        key.key.keysym.sym = SDLK_q;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        push(key);
        key.type = SDL_KEYUP;
        key.key.state = SDL_RELEASED;
        push(key);
        // A held P only repeats: no new press.
        key.type = SDL_KEYDOWN;
        key.key.state = SDL_PRESSED;
        key.key.repeat = 1;
        key.key.keysym.sym = SDLK_p;
        key.key.keysym.scancode = SDL_SCANCODE_P;
        push(key);

        SDL_Event drop{};
        drop.type = SDL_DROPFILE;
        drop.drop.file = SDL_strdup("/musique/soirée.xml");
        push(drop);

        SDL_Event button{};
        button.type = SDL_MOUSEBUTTONDOWN;
        button.button.button = SDL_BUTTON_LEFT;
        button.button.state = SDL_PRESSED;
        button.button.x = 100;
        button.button.y = 120;
        push(button);
        button.type = SDL_MOUSEBUTTONUP;
        button.button.state = SDL_RELEASED;
        push(button);
    }

    Observed& seen_;
    Watchdog watchdog_;
    ImTextureID logo_ = nullptr;
    float gain_ = 0;
    std::thread worker_;
    std::atomic<bool> woken_{false};
    std::optional<std::chrono::steady_clock::time_point> timed_since_;
};

TEST(WindowSmoke, RunsTheRealShell) {
    if (!has_display()) {
        GTEST_SKIP() << "no DISPLAY: run under scripts/virtual-display (or with SDL_VIDEODRIVER=offscreen) to open the real window";
    }

    Observed seen;
    platform::WindowOptions options{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), app::app_icon()};
    auto result = platform::run(options, [&](platform::Context& context) {
        return std::unique_ptr<platform::Application>(std::make_unique<SmokeApp>(context, seen));
    });

    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(seen.built);
    EXPECT_FALSE(seen.closed_by_watchdog) << "the window did not close by itself within a minute";
    EXPECT_EQ(seen.hooks, seen.frames);
    EXPECT_TRUE(seen.woken_frame) << "the repaint asked for by another thread never woke the window";
    EXPECT_GE(seen.timed_wait.count(), 140);
    EXPECT_LT(seen.timed_wait.count(), 2000);

    EXPECT_TRUE(seen.q_pressed);
    EXPECT_FALSE(seen.p_pressed);
    ASSERT_EQ(seen.dropped.size(), 1u);
    EXPECT_EQ(seen.dropped[0], "/musique/soirée.xml");
    ASSERT_EQ(seen.pointer_events.size(), 2u);
    EXPECT_EQ(seen.pointer_events[0].button, platform::PointerButton::Primary);
    EXPECT_TRUE(seen.pointer_events[0].pressed);
    EXPECT_FALSE(seen.pointer_events[1].pressed);
    EXPECT_EQ(seen.pointer_events[0].pos.x, 100);
    EXPECT_EQ(seen.pointer_events[0].pos.y, 120);
    // The toolkit saw the rewritten events only.
    EXPECT_TRUE(seen.secondary_clicked);
    EXPECT_FALSE(seen.primary_clicked);

    ASSERT_TRUE(seen.shot.has_value());
    const platform::Image& shot = *seen.shot;
    ASSERT_GE(shot.width, 320u);
    ASSERT_GE(shot.height, 200u);
    ASSERT_EQ(shot.rgba.size(), std::size_t{shot.width} * shot.height * 4);
    // Rows come top first: red just above the middle, blue at the bottom.
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return shot.rgba.data() + (std::size_t{y} * shot.width + x) * 4; };
    const std::uint8_t* top = at(4, shot.height / 2 - 4);
    const std::uint8_t* bottom = at(4, shot.height - 4);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    EXPECT_EQ(bottom[3], 255);
}

}  // namespace

namespace {

// Once the window has gone idle (no frame for 300 ms: nothing to draw, no input), it is asked to
// close, as by its close button; the application holds the close back until three more frames
// have been drawn (as while a recording's file is being finished), with no input meanwhile, then
// lets go. The request to close is no input the window draws for: only the shell's own asking
// again brings those frames.
class HeldCloseApp final : public platform::Application {
public:
    HeldCloseApp(int& frames_after_close, int& asks, bool& watchdog_fired)
        : frames_after_close_(frames_after_close), asks_(asks), watchdog_(watchdog_fired, std::chrono::seconds(20)) {}

    void ui(platform::Context&) override {
        ImGui::Begin("fermeture");
        ImGui::TextUnformatted("Finalisation…");
        ImGui::End();
        if (asks_ > 0) ++frames_after_close_;
        idle_.frame();
    }
    bool may_close() override {
        ++asks_;
        return frames_after_close_ >= 3 || watchdog_.has_fired();
    }

private:
    int& frames_after_close_;
    int& asks_;
    Watchdog watchdog_;
    std::atomic<bool> asked_{false};
    test_window::QuietTrigger idle_{std::chrono::milliseconds(300), [this] {
                                        if (asked_.exchange(true)) return;
                                        SDL_Event quit{};
                                        quit.type = SDL_QUIT;
                                        SDL_PushEvent(&quit);
                                    }};
};

}  // namespace

TEST(WindowSmoke, ACloseHeldBackByTheApplicationKeepsTheWindowDrawing) {
    if (!has_display()) GTEST_SKIP() << "no display";
    int frames_after_close = 0;
    int asks = 0;
    bool watchdog_fired = false;
    auto result = platform::run(platform::WindowOptions{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), std::nullopt},
                                [&](platform::Context&) -> std::unique_ptr<platform::Application> {
                                    return std::make_unique<HeldCloseApp>(frames_after_close, asks, watchdog_fired);
                                });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(watchdog_fired) << "the idle window asked to close drew nothing more, so it never asked again";
    EXPECT_GE(frames_after_close, 3) << "frames drawn while the close was held back";
    EXPECT_GE(asks, 2) << "asked again after being refused";
}

namespace {

// Gives the first close up, as when a write it waited for failed: the window must stay open, and
// ask nothing more, until it is asked to close again.
class GivenUpCloseApp final : public platform::Application {
public:
    GivenUpCloseApp(std::atomic<int>& frames, std::atomic<int>& asks) : frames_(frames), asks_(asks) {}

    void ui(platform::Context&) override {
        ++frames_;
        ImGui::Begin("fermeture");
        ImGui::TextUnformatted("Fermeture annulée");
        ImGui::End();
    }
    bool may_close() override {
        given_up_ = ++asks_ == 1;
        return !given_up_;
    }
    bool close_given_up() override { return std::exchange(given_up_, false); }

private:
    std::atomic<int>& frames_;
    std::atomic<int>& asks_;
    bool given_up_ = false;
};

}  // namespace

TEST(WindowSmoke, AGivenUpCloseKeepsTheWindowOpenUntilTheNextRequest) {
    if (!has_display()) GTEST_SKIP() << "no display";
    using namespace std::chrono_literals;
    std::atomic<int> frames{0};
    std::atomic<int> asks{0};
    std::atomic<int> asks_before_second{-1};
    const auto start = std::chrono::steady_clock::now();
    std::thread requests([&] {
        const auto push_quit = [] {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        };
        // The window's start may take a while on a busy machine: the first request waits for it.
        for (int i = 0; i < 3000 && frames.load() == 0; ++i) std::this_thread::sleep_for(10ms);
        push_quit();
        std::this_thread::sleep_for(700ms);
        asks_before_second = asks.load();
        push_quit();
    });
    auto result = platform::run(platform::WindowOptions{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), std::nullopt},
                                [&](platform::Context&) -> std::unique_ptr<platform::Application> {
                                    return std::make_unique<GivenUpCloseApp>(frames, asks);
                                });
    requests.join();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(asks_before_second.load(), 1) << "the window asked again after the close was given up";
    EXPECT_EQ(asks.load(), 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
}
