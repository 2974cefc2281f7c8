// The frame's longest time while the disk is slow, headless: each case runs the frames a DJ would
// see and reports the longest (frame_max_ms) and the median (frame_median_ms), the action of the
// frame included.
//   - BM_FrameWhileSavingMemory/N/C/F: with an analysis memory of N tracks, a hot cue set in every
//     frame (C = 1) or none (C = 0, the frame alone), on a disk whose every fsync takes F ms more
//     (150: another program writing a lot);
//   - BM_FrameDuringRescueStop: the stop of a recording whose folder vanished, while each round of
//     bringing its file back takes 3 s more (about 9 s in all, as for a two-hour WAV), frames drawn
//     until the file is reported.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/configuration.h"
#include "app/midi_mapping.h"
#include "midi/map.h"
#include "engine/engine.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/app_frames.h"
#include "support/headless_imgui.h"
#include "support/large_memory.h"
#include "support/slow_disk.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench_support::frame;
using bench_support::HomeHere;
using bench_support::report;
using bench_support::TempFolder;

void BM_FrameWhileSavingMemory(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    TempFolder folder;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    std::vector<double> times;
    {
        const HomeHere here(folder.path);
        auto app = std::make_unique<app::App>();
        app->memory.path = folder.path / "analyses.tsv";
        bench_support::fill_large_memory(app->memory, static_cast<int>(state.range(0)));
        auto audio = std::make_shared<analysis::TrackAudio>();
        audio->frames = 44100 * 60;
        audio->samples.assign(audio->frames * 2, 0.0f);
        app::LoadedTrack track;
        track.bpm = 124.0;
        track.audio = std::move(audio);
        app->decks[0].loaded = std::move(track);
        app->decks[0].path = folder.path / "morceau.flac";
        const bench_support::SlowDisk disk(std::chrono::milliseconds(state.range(2)));
        int n = 0;
        for (auto _ : state) {
            ++n;
            times.push_back(frame(*app, context, [&] {
                if (state.range(1) == 0) return;
                app->decks[0].hot_cues[1] = 10.0 + n;
                app->remember(0);
            }));
        }
        const auto quit = Clock::now();
        app.reset();
        state.counters["quit_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - quit).count();
    }
    report(state, std::move(times));
    ImGui::DestroyContext(imgui);
}
// Arguments: the tracks in the memory; 0 for frames without a change (the cost of the frame
// alone), 1 for a change in each; the milliseconds each fsync takes more.
BENCHMARK(BM_FrameWhileSavingMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Args({10000, 0, 150})
    ->Args({10000, 1, 0})
    ->Args({10000, 1, 150})
    ->Args({50000, 0, 150})
    ->Args({50000, 1, 0})
    ->Args({50000, 1, 150});

// A graphic EQ released in every frame (written to the settings file), on a disk whose every fsync
// takes the argument's milliseconds more.
void BM_FrameSavingGeq(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    TempFolder home;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    std::vector<double> times;
    {
        const HomeHere here(home.path);
        auto app = std::make_unique<app::App>();
        const bench_support::SlowDisk disk(std::chrono::milliseconds(state.range(0)));
        int n = 0;
        for (auto _ : state) {
            ++n;
            times.push_back(frame(*app, context, [&] {
                app->decks[0].geq_gains[3] = static_cast<float>(n % 12);
                app->decks[0].geq_dirty = true;
            }));
        }
    }
    report(state, std::move(times));
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_FrameSavingGeq)->Unit(benchmark::kMillisecond)->Iterations(20)->Arg(0)->Arg(150);

// The configuration (argument 0) or the MIDI mapping (1) saved from the menus in one frame, on a
// disk whose every fsync takes a second more; frames are drawn until the status says it is
// written (written_ms: from the save to that frame).
void BM_FrameSavingExport(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    TempFolder home;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    std::vector<double> times;
    double written_ms = 0;
    {
        const HomeHere here(home.path);
        auto app = std::make_unique<app::App>();
        app->midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t7\t0\n");
        app->settings.write("fondu", "3");
        app->settings.wait_idle();
        const bool mapping = state.range(0) == 1;
        const bench_support::SlowDisk disk(1000ms);
        int n = 0;
        for (auto _ : state) {
            const auto path = home.path / fmt::format("export-{}.{}", ++n, mapping ? "quenzo-midi" : "quenzo");
            const auto saved = Clock::now();
            times.push_back(frame(*app, context, [&] {
                if (mapping) {
                    app::save_mapping(*app, path);
                } else {
                    app::save_configuration(*app, path);
                }
            }));
            const auto end = saved + 30s;
            while (app->status.find("enregistr") == std::string::npos || app->status.starts_with("Enregistrement")) {
                if (Clock::now() > end) break;
                times.push_back(frame(*app, context, [] {}));
                std::this_thread::sleep_for(16ms);
            }
            written_ms = std::max(written_ms, std::chrono::duration<double, std::milli>(Clock::now() - saved).count());
        }
    }
    report(state, std::move(times));
    state.counters["written_ms"] = written_ms;
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_FrameSavingExport)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(0)->Arg(1);

// Renders the engine's mixer as a device would, until stopped.
class Render {
public:
    explicit Render(const engine::Engine& engine) : thread_([this, mixer = engine.mixer] {
        std::vector<float> out(512);
        while (!stop_) {
            {
                std::lock_guard lock(mixer->lock);
                mixer->mixer.render(out, 2);
            }
            std::this_thread::sleep_for(5ms);
        }
    }) {}
    ~Render() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_FrameDuringRescueStop(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    std::vector<double> times;
    for (auto _ : state) {
        TempFolder home;
        {
            const HomeHere here(home.path);
            auto copying = std::make_shared<std::atomic<bool>>(false);
            auto app = std::make_unique<app::App>();
            app->engine = engine::Engine::create();
            app->rec_copy = [copying](int from, int to, std::uint64_t begin, std::uint64_t end,
                                      const std::atomic<bool>& cancel) {
                copying->store(true);
                for (int i = 0; i < 300 && !cancel.load(); ++i) std::this_thread::sleep_for(10ms);
                return recorder::copy_range(from, to, begin, end, cancel);
            };
            Render render(*app->engine);
            app->rec_toggle();
            if (!app->recording) {
                state.SkipWithError("no recording");
                break;
            }
            std::filesystem::remove_all(app->recording->path.parent_path());
            for (int i = 0; i < 2000 && !copying->load(); ++i) std::this_thread::sleep_for(10ms);
            times.push_back(frame(*app, context, [&] { app->rec_toggle(); }));
            const auto end = Clock::now() + 60s;
            while ((app->finishing || !app->rec_message || !app->rec_message->path) && Clock::now() < end) {
                times.push_back(frame(*app, context, [] {}));
                std::this_thread::sleep_for(16ms);
            }
        }
    }
    report(state, std::move(times));
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_FrameDuringRescueStop)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
