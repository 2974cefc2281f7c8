// Cost of drawing the theme's widgets for one frame, headless (no GPU): the top bar and the widgets
// of two decks and the mixer.

#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/fade_combo.h"
#include "app/hbar.h"
#include "theme/header.h"
#include "theme/knob.h"
#include "theme/meter.h"
#include "theme/section.h"
#include "support/headless_imgui.h"
#include "theme/toggle.h"

namespace {

// Times one headless frame of the theme's widgets. headless_imgui sets up the context and the
// benchmark returns at once, already marked skipped, when the fonts fail to load. Each iteration
// draws a window the size of the display holding the top bar, two decks' worth of knobs, icon
// toggles, a SYNC toggle, meters and a bar, then the fade combo, and renders it. Knob and fade
// values persist across iterations, and the context is destroyed after the loop.
void BM_ThemeWidgetsFrame(benchmark::State& state) {
    ImGuiContext* context = bench_support::headless_imgui(state);
    if (!context) return;
    ImGuiIO& io = ImGui::GetIO();

    float knobs[2][12] = {};
    float fade = 3;
    // Set once before the loop, so every frame sees the same hover state.
    io.MousePos = ImVec2(200, 300);  // hovering the first deck's knobs
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        theme::header(true, false, 124.0, nullptr);
        for (int deck = 0; deck < 2; ++deck) {
            // Without a per-deck ID, the second deck's widgets would share their labels' IDs with
            // the first deck's.
            ImGui::PushID(deck);
            theme::section("Effets");
            for (int k = 0; k < 12; ++k) {
                theme::knob(knobs[deck][k], "GAIN##" + std::to_string(k), -26, 6, 0);
                // The knobs at k=5 and k=11 skip SameLine, so the twelve knobs form two rows of
                // six.
                if (k % 6 != 5) ImGui::SameLine();
            }
            // Eleven toggles, i from 0 to 10, with only the first drawn as on.
            for (int i = 0; i <= 10; ++i) {
                theme::icon_toggle(i == 0, i, "##icon" + std::to_string(i), ImVec2(32, 28));
                ImGui::SameLine();
            }
            theme::toggle(deck == 0, "SYNC", 64);
            theme::vu(0.5f, 160);
            ImGui::SameLine();
            theme::vu(0.25f, 160);
            app::hbar(0.7f);
            ImGui::PopID();
        }
        app::fade_combo(fade);
        ImGui::End();
        ImGui::Render();
        // Reading the vertex count keeps the rendered draw data from being optimized away.
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_ThemeWidgetsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
