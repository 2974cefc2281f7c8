// Cost of one frame of a deck's waveform view, headless (no GPU): a 10-minute track playing in a
// 1,400-point-wide view zoomed to 8 s, with its beat grid, a loop and four hot cues in sight.

#include <bit>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app.h"
#include "engine/engine.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/headless_imgui.h"

namespace {

constexpr std::uint32_t RATE = 44100;
constexpr double SECONDS = 600;
constexpr float VIEW_WIDTH = 1400;

// A loaded track whose waveform swells and changes colour like music: loud bass beats, quieter
// bright passages between them.
app::LoadedTrack ten_minute_track() {
    auto audio = std::make_shared<analysis::TrackAudio>();
    audio->rate = RATE;
    audio->frames = static_cast<std::size_t>(SECONDS * RATE);  // the view reads only the length
    app::LoadedTrack track;
    track.audio = std::move(audio);
    track.bpm = 126.0;
    track.offset = 0.21;
    const auto points = static_cast<std::size_t>(SECONDS * RATE / 256);
    track.waveform.resize(points);
    std::uint32_t noise = 12345;
    for (std::size_t k = 0; k < points; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const float jitter = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24);
        const bool beat = k % 82 < 12;
        track.waveform[k] = {beat ? 0.8f + 0.2f * jitter : 0.3f + 0.3f * jitter, beat ? 0.5f : 0.15f + 0.1f * jitter,
                             beat ? 0.85f : 0.2f * jitter};
    }
    return track;
}

void BM_WaveformView(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    ImGuiIO& io = ImGui::GetIO();
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    {
        auto app = std::make_unique<app::App>();
        app->engine = engine::Engine::create();
        app::Deck& deck = app->decks[0];
        deck.loaded = ten_minute_track();
        deck.title = "Morceau de dix minutes";
        deck.zoom = 8;
        const double position = 300.0 * RATE;
        deck.loop_range = std::pair(position - RATE, position + RATE);
        for (std::size_t n = 0; n < 4; ++n) deck.hot_cues[n] = 298.0 + 1.5 * static_cast<double>(n);
        auto& shared = (*app->engine->decks)[0];
        shared.playing.store(true);
        shared.pos.store(std::bit_cast<std::uint64_t>(position));
        io.MousePos = ImVec2(700, 60);  // over the view
        for (auto _ : state) {
            context.begin_frame({}, false, false);
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(VIEW_WIDTH, 200));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            app->waveform(0, 110, context);
            ImGui::End();
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        }
    }
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_WaveformView)->Unit(benchmark::kMicrosecond);

}  // namespace
