// The frames of every action that keeps a setting or the MIDI map, headless, on a normal disk
// (argument 0) and on a disk whose every fsync takes 150 ms more (argument 150). Frames follow at
// 60 a second, the action in each; each case reports the longest, median and 90th-percentile
// frame (frame_*_ms), the files written meanwhile (writes: fsyncs of the files, not of their
// folders) and how long the end of the App took (quit_ms). BM_GeqKnobTurned turns a graphic-EQ
// band on a MIDI knob for 10 s, one message a frame, and counts the writes of that turn.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/audio_config_settings.h"
#include "app/configuration.h"
#include "app/midi_mapping.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "midi/midi.h"
#include "platform/channels/channel.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/app_frames.h"
#include "support/headless_imgui.h"
#include "support/slow_disk.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using midi::Action;
using midi::Binding;

constexpr auto FRAME_PERIOD = std::chrono::microseconds(16667);

// The App's ways to keep a setting.
void keep_setting(app::App& app, std::string_view key, std::string_view value) { app.settings.write(key, value); }
void keep_setting_path(app::App& app, std::string_view key, const std::filesystem::path& path) {
    app.settings.write_path(key, path);
}
void keep_sound(app::App& app, const engine::AudioConfig& config) { app::audio_config_save(app.settings, config); }
// The App as it starts: its settings and its MIDI map file in the temporary HOME.
void open_files(app::App& app) {
    app.settings = config::Settings::open(config::settings_path());
    app.midi = midi::Midi::open({}, midi::midi_file(), platform::MidiApi::None);
}

// A configuration file, a mapping file and a music folder in `home`.
struct Inputs {
    std::filesystem::path configuration, mapping, music;
};

Inputs make_inputs(const std::filesystem::path& home) {
    Inputs in{home / "Ma configuration.quenzo", home / "Mon contrôleur.quenzo-midi", home / "Musique"};
    std::filesystem::create_directories(in.music);
    const std::string map = "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nCrossfader\t176\t0\t7\t0\n";
    std::ofstream(in.mapping, std::ios::binary) << map;
    std::ofstream(in.configuration, std::ios::binary)
        << "# Quenzo — configuration\n[reglages]\nfondu=3\nenregistrement=mp3\nmidi_pitch=haut_plus\n"
           "egaliseur_a=1;1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,0.0,0.0,0.0,0.0\n[midi]\n"
        << map;
    return in;
}

enum Case : std::int64_t {
    GeqRelease, SoundApply, OpenFolder, Fade, RecFormat, RecFolder, MidiPitch, OpenConfiguration,
    MidiLearn, MidiForget, OpenMapping, CASES
};
constexpr const char* NAMES[CASES] = {"geq_mouse_release", "sound_apply", "open_folder", "fade",
                                      "rec_format", "rec_folder", "midi_pitch", "open_configuration",
                                      "midi_learn", "midi_forget", "open_mapping"};

// Runs the frames, each after the one before has had its 1/60 s, and reports them.
template <typename Action>
void paced_frames(benchmark::State& state, app::App& app, platform::Context& context, Action&& action,
                  std::vector<double>& times) {
    auto next = Clock::now();
    int n = 0;
    for (auto _ : state) {
        ++n;
        times.push_back(bench_support::frame(app, context, [&] { action(n); }));
        next += FRAME_PERIOD;
        std::this_thread::sleep_until(next);
    }
}

void BM_SettingsFrame(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    state.SetLabel(NAMES[which]);
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    bench_support::TempFolder home;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    std::vector<double> times;
    {
        const bench_support::HomeHere here(home.path);
        const Inputs inputs = make_inputs(home.path);
        auto app = std::make_unique<app::App>();
        open_files(*app);
        auto [tx, rx] = platform::channel<midi::Bytes>();
        app->midi.incoming = std::move(rx);
        const long before = bench_support::fsync_count();
        {
            const bench_support::SlowDisk disk(std::chrono::milliseconds(state.range(1)));
            paced_frames(state, *app, context, [&](int n) {
                switch (which) {
                case GeqRelease:
                    app->decks[0].geq_gains[3] = static_cast<float>(n % 12);
                    app->decks[0].geq_dirty = true;
                    break;
                case SoundApply: {
                    engine::AudioConfig config;
                    config.output_pair = static_cast<std::size_t>(n % 2);
                    keep_sound(*app, config);
                    break;
                }
                case OpenFolder: app->open_folder(inputs.music, context.repainter()); break;
                case Fade: keep_setting(*app, config::KEY_FONDU, n % 2 ? "3" : "6"); break;
                case RecFormat: keep_setting(*app, config::KEY_ENREGISTREMENT, n % 2 ? "mp3" : "wav48"); break;
                case RecFolder:
                    keep_setting_path(*app, config::KEY_DOSSIER_ENREGISTREMENTS, home.path / fmt::format("Sets {}", n % 2));
                    break;
                case MidiPitch: keep_setting(*app, config::KEY_MIDI_PITCH, n % 2 ? "haut_plus" : "haut_moins"); break;
                case OpenConfiguration: app::open_configuration(*app, inputs.configuration, context); break;
                case MidiLearn:
                    app->midi.learn = Action(Action::Play, 0);
                    (void)tx.send(midi::Bytes{0x90, static_cast<std::uint8_t>(n % 100), 127});
                    break;
                case MidiForget:
                    app->midi.map.push_back({Action(Action::Cue, 1), Binding{Binding::NOTE, 1, 5, false}});
                    app->midi.forget(Action(Action::Cue, 1));
                    break;
                case OpenMapping: app::open_mapping(*app, inputs.mapping); break;
                case CASES: break;
                }
            }, times);
            state.counters["writes"] = static_cast<double>(bench_support::fsync_count() - before) / 2;
            const auto quit = Clock::now();
            app.reset();
            state.counters["quit_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - quit).count();
        }
    }
    bench_support::report(state, std::move(times));
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_SettingsFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->ArgsProduct({benchmark::CreateDenseRange(0, CASES - 1, 1), {0, 150}});

// A graphic-EQ band on a MIDI knob turned for 10 s: one message a frame at 60 frames a second.
void BM_GeqKnobTurned(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    bench_support::TempFolder home;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    std::vector<double> times;
    {
        const bench_support::HomeHere here(home.path);
        auto app = std::make_unique<app::App>();
        open_files(*app);
        auto [tx, rx] = platform::channel<midi::Bytes>();
        app->midi.incoming = std::move(rx);
        app->midi.map.push_back({Action(Action::Geq, 0, 3), Binding{Binding::CONTROL, 0, 20, false}});
        const long before = bench_support::fsync_count();
        {
            const bench_support::SlowDisk disk(std::chrono::milliseconds(state.range(0)));
            const auto end = Clock::now() + 10s;
            int n = 0;
            auto next = Clock::now();
            for (auto _ : state) {
                if (Clock::now() >= end) continue;
                ++n;
                times.push_back(bench_support::frame(*app, context, [&] {
                    (void)tx.send(midi::Bytes{0xB0, 20, static_cast<std::uint8_t>(n % 128)});
                }));
                next += FRAME_PERIOD;
                std::this_thread::sleep_until(next);
            }
            state.counters["writes"] = static_cast<double>(bench_support::fsync_count() - before) / 2;
            state.counters["frames"] = n;
            const auto quit = Clock::now();
            app.reset();
            state.counters["quit_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - quit).count();
            state.counters["writes_with_quit"] = static_cast<double>(bench_support::fsync_count() - before) / 2;
        }
    }
    bench_support::report(state, std::move(times));
    ImGui::DestroyContext(imgui);
}
// Enough iterations for 10 s of frames at 60 a second; those past the 10 s do nothing.
BENCHMARK(BM_GeqKnobTurned)->Unit(benchmark::kMillisecond)->Iterations(600)->Arg(0)->Arg(150);

}  // namespace
