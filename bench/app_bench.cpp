// Cost of one frame of the application's per-frame update, headless (no GPU): both decks playing
// with tracks and tempos, deck B in SYNC, the panels laid out.

#include <memory>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app.h"
#include "app/pictures.h"
#include "engine/engine.h"
#include "platform/context.h"
#include "platform/svg_image.h"
#include "platform/textures.h"
#include "support/headless_imgui.h"

namespace {

app::LoadedTrack bench_track(double bpm) {
    auto audio = std::make_shared<analysis::TrackAudio>();
    audio->frames = 44100 * 60;
    audio->samples.assign(audio->frames * 2, 0.0f);
    app::LoadedTrack track;
    track.bpm = bpm;
    track.audio = std::move(audio);
    return track;
}

void BM_AppFrame(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    ImGuiIO& io = ImGui::GetIO();

    platform::Context context(std::make_unique<platform::MemoryTextures>());
    {
        auto app = std::make_unique<app::App>();
        app->engine = engine::Engine::create();
        if (auto logo = platform::svg_image(app::LOGO_SVG, 128)) app->logo = context.load_texture("robot", *logo);
        app->decks[0].loaded = bench_track(124.0);
        app->decks[1].loaded = bench_track(128.0);
        app->decks[1].sync = true;
        app->crossfader = 0.3f;
        for (auto& deck : *app->engine->decks) {
            deck.playing.store(true);
            deck.rate.store(std::bit_cast<std::uint64_t>(1.0));
        }
        io.MousePos = ImVec2(800, 400);
        for (auto _ : state) {
            context.begin_frame({}, false, false);
            ImGui::NewFrame();
            app->ui(context);
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData());
            context.take_repaint();
        }
    }
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_AppFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
