// Quenzo: opens the one window and runs it until it closes.

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/app.h"
#include "app/app_icon.h"
#include "platform/audio/portaudio_host.h"
#include "platform/window/window.h"

int main(int argc, char** argv) {
    // Runs first, before the window or the audio host is set up.
    platform::quiet_audio_libraries();

    std::optional<std::filesystem::path> argument;
    // Only the first command-line argument is used; with none, `argument` stays absent.
    if (argc > 1) argument = std::filesystem::path(argv[1]);

    platform::WindowOptions options;
    options.title = "Quenzo";
    options.inner_size = ImVec2(1600, 940);
    options.min_inner_size = ImVec2(1100, 680);
    options.icon = app::app_icon();

    // `argument` is captured by reference, which holds because run returns before main does.
    const auto ran = platform::run(options, [&](platform::Context& context) -> std::unique_ptr<platform::Application> {
        return app::App::create(context, platform::portaudio_host(), argument);
    });
    // A failed run prints its reason to standard error and exits with status 1.
    if (!ran) {
        std::fprintf(stderr, "Quenzo : %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
