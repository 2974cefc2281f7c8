// Headless frames of the whole App for the frame-time benchmarks: a temporary folder, HOME and
// XDG_CONFIG_HOME moved into it, one frame timed with the action of its click, and the report of
// the times measured.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app.h"
#include "platform/window/context.h"
#include "temp_folder.h"

namespace bench_support {

// HOME and XDG_CONFIG_HOME in a folder of their own while it lives: the user's settings are
// neither read nor written.
class HomeHere {
public:
    explicit HomeHere(const std::filesystem::path& home) {
        for (std::size_t i = 0; i < 2; ++i) {
            const char* value = std::getenv(NAMES[i]);
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    }
    ~HomeHere() {
        for (std::size_t i = 0; i < 2; ++i) {
            if (saved_[i]) ::setenv(NAMES[i], saved_[i]->c_str(), 1);
            else ::unsetenv(NAMES[i]);
        }
    }
    HomeHere(const HomeHere&) = delete;
    HomeHere& operator=(const HomeHere&) = delete;

private:
    static constexpr const char* NAMES[2] = {"HOME", "XDG_CONFIG_HOME"};
    std::optional<std::string> saved_[2];
};

// One headless frame of the App, `action` first (the click of that frame); its time in ms.
template <typename Action>
double frame(app::App& app, platform::Context& context, Action&& action) {
    const auto start = std::chrono::steady_clock::now();
    context.begin_frame({}, false, false);
    ImGui::NewFrame();
    action();
    app.ui(context);
    ImGui::Render();
    context.take_repaint();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The longest, median and 90th-percentile frame of `times` as the benchmark's counters.
inline void report(benchmark::State& state, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["frame_max_ms"] = times.back();
    state.counters["frame_median_ms"] = times[times.size() / 2];
    state.counters["frame_p90_ms"] = times[times.size() * 9 / 10];
}

}  // namespace bench_support
