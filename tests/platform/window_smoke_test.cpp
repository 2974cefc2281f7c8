// The real window shell: SDL2, an OpenGL 3 context and the toolkit. Needs a display (run under
// xvfb-run); without one only the refusal of an invisible window is checked.

#include "platform/window.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app_icon.h"
#include "theme/header.h"
#include "theme/knob.h"
#include "theme/style.h"

namespace {

// Only a set and non-empty DISPLAY counts as a display, so an empty value skips the real-window
// test just like an unset one.
bool has_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Sets an environment variable for the life of the guard.
class EnvGuard {
public:
    // The old value is saved before anything changes, so the destructor can put it back; a null
    // `value` removes the variable instead of setting it.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores the variable to its state before the guard: the saved value, or removed again if it
    // was unset.
    ~EnvGuard() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* name_;
    // Empty when the variable was unset at construction, which tells the destructor to unset
    // rather than set.
    std::optional<std::string> old_;
};

// With DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER all cleared, run must fail before building the
// application: the factory never runs, and the error carries the window-creation message.
TEST(WindowSmoke, WithoutADisplayTheWindowIsRefused) {
    EnvGuard display("DISPLAY", nullptr);
    EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    EnvGuard driver("SDL_VIDEODRIVER", nullptr);
    bool built = false;
    auto result = platform::run(platform::WindowOptions{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), std::nullopt},
                                [&](platform::Context&) -> std::unique_ptr<platform::Application> {
                                    built = true;
                                    // A null application is returned because the test expects this
                                    // factory never to be called.
                                    return nullptr;
                                });
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("la fenêtre ne peut pas être créée"), std::string::npos) << result.error();
    EXPECT_FALSE(built);
}

// Paints the top half red and the bottom half blue, asks for a screenshot, then waits for a repaint
// requested by another thread before closing.
class SmokeApp final : public platform::Application {
public:
    // Applies the theme and uploads the logo before the first frame. The screenshot callback keeps
    // a copy of the repainter and starts the worker from there, so the wake-up is asked for only
    // after a frame has been captured.
    explicit SmokeApp(platform::Context& context) {
        theme::apply();
        logo_ = context.load_texture("robot", app::app_icon()).id;
        context.request_screenshot([this, repainter = context.repainter()](platform::Image image) {
            shot_ = std::move(image);
            // From now on nothing asks for frames: only this thread's request can wake the loop.
            worker_ = std::thread([this, repainter] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // The flag is set before the repaint is requested, so the frame that request wakes
                // already sees it and closes; in the other order that frame could miss the flag
                // and the loop would sleep again.
                woken_ = true;
                repainter.request();
            });
        });
    }

    // Counted so the test can require exactly one hook call per frame.
    void raw_input_hook(std::vector<platform::PointerEvent>&) override { ++hooks_; }

    void ui(platform::Context& context) override {
        ++frames_;
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        // Red over the top half and blue over the bottom half; the screenshot checks sample one
        // pixel in each.
        list->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, size.y / 2), IM_COL32(255, 0, 0, 255));
        list->AddRectFilled(ImVec2(0, size.y / 2), size, IM_COL32(0, 0, 255, 255));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("smoke", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        theme::header(true, false, 120.0, logo_);
        theme::knob(gain_, "GAIN", -30, 18, 0);
        ImGui::End();

        // Closing only once the worker has set the flag makes a closed window proof that the
        // cross-thread repaint woke the loop.
        if (woken_) {
            closed_by_wake_ = true;
            context.request_close();
        }
    }

    // Joining here keeps the worker from outliving the object it writes to through `this`.
    ~SmokeApp() override {
        if (worker_.joinable()) worker_.join();
    }

    std::optional<platform::Image> shot_;
    // Atomic because the worker thread writes it while the UI thread reads it each frame.
    std::atomic<bool> woken_{false};
    bool closed_by_wake_ = false;
    int frames_ = 0;
    int hooks_ = 0;

private:
    ImTextureID logo_ = nullptr;
    float gain_ = 0;
    std::thread worker_;
};

TEST(WindowSmoke, OpensDrawsTakesAScreenshotAndWakesFromAnotherThread) {
    if (!has_display()) GTEST_SKIP() << "no DISPLAY: run under xvfb-run to open the real window";

    SmokeApp* app = nullptr;
    bool closed_by_wake = false;
    std::optional<platform::Image> shot;
    int frames = 0;
    int hooks = 0;

    // A wake-up that never arrives would hang the loop: close the window after a while instead.
    std::atomic<bool> done{false};
    // Polls `done` every 50 ms for at most 200 rounds (about 10 s), then pushes SDL_QUIT so a
    // wake-up that never comes ends the loop instead of hanging the test.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });

    platform::WindowOptions options{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), app::app_icon()};
    auto result = platform::run(options, [&](platform::Context& context) {
        auto made = std::make_unique<SmokeApp>(context);
        app = made.get();
        // Forwards hook and frame calls to the SmokeApp it owns. Its destructor copies the results
        // into the test's locals, which are read after run returns; the inner app, and with it the
        // worker join, is destroyed only after that body has run.
        struct Report final : platform::Application {
            std::unique_ptr<SmokeApp> inner;
            bool* closed;
            std::optional<platform::Image>* shot;
            int* frames;
            int* hooks;
            void raw_input_hook(std::vector<platform::PointerEvent>& events) override { inner->raw_input_hook(events); }
            void ui(platform::Context& c) override { inner->ui(c); }
            ~Report() override {
                *closed = inner->closed_by_wake_;
                *shot = std::move(inner->shot_);
                *frames = inner->frames_;
                *hooks = inner->hooks_;
            }
        };
        auto report = std::make_unique<Report>();
        report->inner = std::move(made);
        report->closed = &closed_by_wake;
        report->shot = &shot;
        report->frames = &frames;
        report->hooks = &hooks;
        return std::unique_ptr<platform::Application>(std::move(report));
    });
    // Set only after run returns, so the watchdog leaves a loop that ended on its own alone; the
    // join then waits at most one 50 ms sleep.
    done = true;
    watchdog.join();

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(app, nullptr);
    EXPECT_TRUE(closed_by_wake) << "the repaint asked for by another thread never woke the window";
    EXPECT_GE(frames, 3);
    EXPECT_EQ(hooks, frames);
    ASSERT_TRUE(shot.has_value());
    ASSERT_GE(shot->width, 320u);
    ASSERT_GE(shot->height, 200u);
    // Four bytes per pixel with no row padding: at 640 × 400 that is 1,024,000 bytes.
    ASSERT_EQ(shot->rgba.size(), std::size_t{shot->width} * shot->height * 4);
    // Rows come top first: red at the bottom-left of the top half, blue near the bottom.
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return shot->rgba.data() + (std::size_t{y} * shot->width + x) * 4; };
    // Four rows above the middle, so the sample falls inside the red half even when the height is
    // odd.
    const std::uint8_t* top = at(4, shot->height / 2 - 4);
    const std::uint8_t* bottom = at(4, shot->height - 4);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    EXPECT_EQ(bottom[3], 255);
}

}  // namespace
