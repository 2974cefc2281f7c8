// The whole render with both decks playing: the cost of one output callback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "support/noise_track.h"

namespace {

using engine::Cmd;

// Every EQ band moved, graphic EQ on, all three effects on: the deck's whole chain.
void full_chain(engine::Engine& engine, std::size_t d) {
    engine.send(Cmd::Eq{d, {-6.0f, 3.0f, 4.0f}});
    std::array<float, 16> gains{};
    // Even bands get -4 and odd bands 3, so every one of the 16 bands is moved.
    for (std::size_t b = 0; b < gains.size(); ++b) gains[b] = (b % 2 ? 3.0f : -4.0f);
    engine.send(Cmd::Geq{d, gains, true});
    fx::FxParams params;
    params.on = {true, true, true};
    engine.send(Cmd::Fx{d, params});
    engine.send(Cmd::BeatLength{d, 0.47f});
}

void render_two_decks(benchmark::State& state, bool key_lock, bool gliding = false, bool chain = false) {
    // Frames per block come from the argument (512 below); out holds them as interleaved stereo,
    // frames * 2 floats.
    const auto frames = static_cast<std::size_t>(state.range(0));
    engine::Engine engine = engine::Engine::create();
    auto track = bench_support::noise_track(44100, 60);
    for (std::size_t d = 0; d < 2; ++d) {
        engine.send(Cmd::Load{d, track});
        // Deck 1 starts 1000 frames after deck 0, so the two decks do not render the same material
        // in step.
        engine.send(Cmd::Seek{d, 10.0 * 44100 + static_cast<double>(d) * 1000});
        engine.send(Cmd::Rate{d, 1.03});
        // A loop from 10 s to 18 s (441,000 to 793,800 frames) that both start positions fall
        // inside.
        engine.send(Cmd::Loop{d, std::pair{10.0 * 44100, 18.0 * 44100}});
        if (key_lock) engine.send(Cmd::KeyLock{d, true, platform::Stretcher::create(2, 44100)});
        engine.send(Cmd::Play{d, true});
        // A long glide changes the pitch-shift factor on every block.
        if (gliding) engine.send(Cmd::Glide{d, d == 0 ? 1.3 : 0.7, 60.0f});
        if (chain) full_chain(engine, d);
    }
    std::vector<float> out(frames * 2);
    auto& shared = *engine.mixer;
    // These 50 blocks run before timing starts, under the same lock the timed loop takes.
    for (int i = 0; i < 50; ++i) {  // warm-up
        std::lock_guard lock(shared.lock);
        shared.mixer.render(out.data(), out.size(), 2);
    }
    std::chrono::duration<double> spent{0};
    std::chrono::duration<double> worst{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // When the lock is held elsewhere the block is skipped, not waited for, and its short time
        // is still counted.
        if (shared.lock.try_lock()) {
            shared.mixer.render(out.data(), out.size(), 2);
            shared.lock.unlock();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        spent += took;
        worst = std::max<std::chrono::duration<double>>(worst, took);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // E.g. 512 frames last about 11.61 ms, so a mean of 1.16 ms per block gives realtime_pct of
    // about 10, and worst_block_pct compares the slowest single block with the same span.
    const double block_seconds = static_cast<double>(frames) / 44100.0;
    state.counters["realtime_pct"] =
        100.0 * spent.count() / static_cast<double>(state.iterations()) / block_seconds;
    state.counters["worst_block_pct"] = 100.0 * worst.count() / block_seconds;
    // Items are frames, so the reported rate is frames rendered per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

void BM_RenderTwoDecks(benchmark::State& state) { render_two_decks(state, false); }
void BM_RenderTwoDecksKeyLock(benchmark::State& state) { render_two_decks(state, true); }
void BM_RenderTwoDecksKeyLockGliding(benchmark::State& state) { render_two_decks(state, true, true); }
void BM_RenderFullChain(benchmark::State& state) { render_two_decks(state, false, false, true); }

}  // namespace

// Each variant renders 512-frame blocks.
BENCHMARK(BM_RenderTwoDecks)->Arg(512);
BENCHMARK(BM_RenderFullChain)->Arg(512);
BENCHMARK(BM_RenderTwoDecksKeyLock)->Arg(512);
BENCHMARK(BM_RenderTwoDecksKeyLockGliding)->Arg(512);
