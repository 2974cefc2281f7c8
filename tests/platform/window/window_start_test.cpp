// The window's start-up on an X display that is slow to take it: the test runs its own Xvfb, behind
// a stand-in display that drops the first connections, as an X server that has just lost its last
// client drops those that reach it while it resets. Needs Xvfb; no outer display.

#include "platform/window/window.h"

#include <chrono>
#include <memory>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/x_displays.h"

namespace {

using test_support::EnvGuard;

// Draws one frame and closes the window; notes the video driver the window opened on.
class OneFrame final : public platform::Application {
public:
    explicit OneFrame(std::string& driver) : driver_(driver) {
        const char* name = SDL_GetCurrentVideoDriver();
        driver_ = name != nullptr ? name : "";
    }
    void ui(platform::Context& context) override { context.request_close(); }

private:
    std::string& driver_;
};

struct Outcome {
    std::expected<void, std::string> result;
    bool built = false;
    std::string driver;
    std::chrono::milliseconds took{0};
};

// Runs the window on display `number`, as the only display the environment names.
Outcome run_on(int number) {
    const std::string display = ":" + std::to_string(number);
    EnvGuard x("DISPLAY", display.c_str());
    EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    EnvGuard driver("SDL_VIDEODRIVER", nullptr);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.result = platform::run(platform::WindowOptions{"Quenzo", ImVec2(640, 400), ImVec2(320, 200), std::nullopt},
                                   [&](platform::Context&) -> std::unique_ptr<platform::Application> {
                                       outcome.built = true;
                                       return std::make_unique<OneFrame>(outcome.driver);
                                   });
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return outcome;
}

class WindowStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.ok()) GTEST_SKIP() << "needs Xvfb (scripts/setup installs it)";
    }
    test_support::PrivateXServer server_;
};

TEST_F(WindowStart, OpensOnTheX11DisplayAfterItDroppedTheFirstConnections) {
    test_support::DroppingDisplay display(server_.number(), 3);
    ASSERT_TRUE(display.ok());

    const Outcome outcome = run_on(display.number());

    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_TRUE(outcome.built);
    EXPECT_EQ(outcome.driver, "x11");
    EXPECT_GT(display.connections(), 3);
}

TEST_F(WindowStart, ADisplayThatNeverTakesTheWindowIsNamedWithSdlsCause) {
    test_support::DroppingDisplay display(server_.number(), 1'000'000);
    ASSERT_TRUE(display.ok());

    const Outcome outcome = run_on(display.number());

    ASSERT_FALSE(outcome.result.has_value());
    const std::string& error = outcome.result.error();
    EXPECT_NE(error.find("la fenêtre ne peut pas être créée"), std::string::npos) << error;
    EXPECT_NE(error.find("DISPLAY=:" + std::to_string(display.number())), std::string::npos) << error;
    EXPECT_NE(error.find("x11"), std::string::npos) << "SDL's own cause: " << error;
    EXPECT_FALSE(outcome.built);
    // Tried for a few seconds, then given up.
    EXPECT_GT(display.connections(), 3);
    EXPECT_LT(outcome.took, std::chrono::seconds(30));
}

}  // namespace
