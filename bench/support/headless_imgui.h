// A Dear ImGui context for drawing without a window or GPU: the application's fonts and theme,
// a 1600x940 display at 60 frames a second, no ini file.
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "platform/window/fonts.h"
#include "theme/style.h"

namespace bench_support {

// The new current context, or nullptr (the benchmark marked as skipped) when the fonts do not load.
// The caller destroys the context.
inline ImGuiContext* headless_imgui(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 940);
    io.DeltaTime = 1.0f / 60.0f;
    if (auto fonts = platform::load_fonts(*io.Fonts); !fonts) {
        state.SkipWithError(fonts.error().c_str());
        ImGui::DestroyContext(context);
        return nullptr;
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    theme::apply();
    return context;
}

}  // namespace bench_support
