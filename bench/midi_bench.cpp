// Cost of the frame's MIDI steps under a burst of controller input: 1,000 queued control changes
// over a map binding all 118 actions, polled, carried out on two loaded decks, and the lamp refresh
// that follows.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/midi_steps.h"
#include "engine/engine.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/noise_track.h"

namespace {

constexpr int MESSAGES = 1000;

// An output that only counts what it is given.
class CountingOutput final : public platform::MidiOutput {
public:
    explicit CountingOutput(std::size_t& sent) : sent_(sent) {}
    void send(std::span<const std::uint8_t>) noexcept override { ++sent_; }

private:
    std::size_t& sent_;
};

app::LoadedTrack bench_track(double bpm) {
    app::LoadedTrack track;
    track.bpm = bpm;
    track.audio = bench_support::noise_track(44100, 60);
    return track;
}

void BM_MidiPollDispatch(benchmark::State& state) {
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    auto app = std::make_unique<app::App>();
    app->engine = engine::Engine::create();
    auto [commands, sent] = platform::channel<engine::Cmd>();
    app->engine->commands = std::move(commands);
    app->decks[0].loaded = bench_track(124.0);
    app->decks[1].loaded = bench_track(128.0);
    for (std::size_t track = 0; track < 1000; ++track) app->filtered.push_back(track);

    // Every action on a control change of its own: channel 0, controller = the action's rank.
    const auto actions = midi::Action::all();
    for (std::size_t k = 0; k < actions.size(); ++k) {
        app->midi.map.push_back({actions[k], midi::Binding{midi::Binding::CONTROL, 0, static_cast<std::uint8_t>(k),
                                                           false}});
    }
    auto [tx, rx] = platform::channel<midi::Bytes>();
    app->midi.incoming = std::move(rx);
    std::size_t lamps = 0;
    app->midi.port_names = {"Contrôleur"};
    app->midi.outputs.push_back(std::make_unique<CountingOutput>(lamps));

    std::uint8_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int m = 0; m < MESSAGES; ++m) {
            value = static_cast<std::uint8_t>((value + 37) % 128);
            (void)tx.send(midi::Bytes{0xB0, static_cast<std::uint8_t>(m % actions.size()), value});
        }
        while (sent.try_recv()) {
        }
        state.ResumeTiming();
        app::midi_input(*app, context);
        app::jog_bends(*app, context);
        app::controller_leds(*app);
    }
    state.counters["lamps_sent"] = benchmark::Counter(static_cast<double>(lamps), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_MidiPollDispatch)->Unit(benchmark::kMicrosecond);

}  // namespace
