// Cost of one frame of the application's per-frame update, headless (no GPU): both decks playing
// with tracks, tempos, keys, waveforms, cues and a loop, deck A gliding back with key lock on, deck B
// in SYNC and zoomed out, effects on and a curve on both graphic EQs, a library, every panel drawn
// and the MIDI window open over them with bindings.

#include <memory>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app.h"
#include "app/pictures.h"
#include "engine/engine.h"
#include "midi/map.h"
#include "platform/window/context.h"
#include "platform/image/svg_image.h"
#include "platform/window/textures.h"
#include "support/headless_imgui.h"

namespace {

// A 6-minute track: one waveform point per 256 frames, as a load gives.
app::LoadedTrack bench_track(double bpm, std::uint8_t key) {
    auto audio = std::make_shared<analysis::TrackAudio>();
    audio->frames = 44100 * 360;
    audio->samples.assign(audio->frames * 2, 0.0f);
    app::LoadedTrack track;
    track.bpm = bpm;
    track.key = key;
    track.waveform.resize(audio->frames / analysis::WAVEFORM_BLOCK);
    for (std::size_t i = 0; i < track.waveform.size(); ++i) {
        const float level = 0.3f + 0.6f * static_cast<float>((i * 7919) % 100) / 100.0f;
        track.waveform[i] = {level, level * 0.5f, 0.4f};
    }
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
        app->library.emplace();
        app->library->tracks.resize(2);
        app->library->tracks[0].album = "Ports d'attache";
        app->library->tracks[1].album = "Pavés";
        app->decks[0].loaded = bench_track(124.0, 21);
        app->decks[1].loaded = bench_track(128.0, 0);
        for (std::size_t d = 0; d < 2; ++d) {
            app::Deck& deck = app->decks[d];
            deck.track = d;
            deck.title = d == 0 ? "Minuit à Lisbonne" : "Rue des Martyrs";
            deck.artist = d == 0 ? "Les Nuits Fauves" : "Céleste Orange";
            deck.hot_cues = {2.0, 64.0, std::nullopt, 200.0};
            deck.cue_point = 44100;
        }
        app->decks[0].loop_range = std::pair{44100.0 * 30, 44100.0 * 32};
        app->decks[0].loop_beats = 4.0;
        app->decks[0].loop_in = 44100.0 * 30;
        app->decks[0].keylock = true;
        app->decks[0].pitch = 0.03;
        app->decks[0].gliding = true;
        app->decks[1].zoom = 32;  // the other waveform zoomed out: more points per column
        app->decks[1].sync = true;
        app->decks[0].fx.on = {true, false, true};
        app->decks[1].fx.on = {false, true, false};
        app->decks[0].geq_gains = {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0};
        app->decks[1].geq_gains = {-4, -4, -3, -1, 0, 0, 2, 4, 5, 4, 2, 0, -2, -5, -8, -10};
        app->midi_window_open = true;
        app->midi.port_names = {"Console DJ"};
        app->midi.last_message = "CC 7 · canal 1 · valeur 64";
        app->midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nCrossfader\t176\t0\t7\t0\n");
        app->crossfader = 0.3f;
        for (auto& deck : *app->engine->decks) {
            deck.playing.store(true);
            deck.rate.store(std::bit_cast<std::uint64_t>(1.0));
            deck.pos.store(std::bit_cast<std::uint64_t>(44100.0 * 95));
            deck.meter.store(std::bit_cast<std::uint32_t>(0.7f));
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
