// One deck's signal chain per output frame at 44.1 kHz, as the render runs it:
// 3-band EQ and graphic EQ, effects, band analysers on the mono mix.
// "rt_pct" is the time spent as a percentage of the audio time processed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "fx/analyzers.h"
#include "fx/denormals.h"
#include "fx/equalizer.h"
#include "fx/fx.h"

namespace {

constexpr float kRate = 44100.0f;

struct DeckChain {
    fx::Eq3 eq;
    bool eq_flat = true;
    fx::GraphicEq geq;
    bool geq_on = true;
    bool geq_flat = true;
    fx::Analyzers analyzers;
    fx::BandLevels bands{};
    fx::Fx effects{kRate};

    DeckChain() { fx::set_analyzers(analyzers, kRate); }
};

void run_chain(benchmark::State& state, DeckChain& deck) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> block(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        block[2 * i] = 0.5f * std::sin(0.031f * static_cast<float>(i));
        block[2 * i + 1] = 0.5f * std::sin(0.017f * static_cast<float>(i));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i) {
            float l = block[2 * i], r = block[2 * i + 1];
            fx::run_deck_eqs(deck.eq, deck.eq_flat, deck.geq, deck.geq_on, deck.geq_flat, l, r);
            const fx::Frame y = deck.effects.process({l, r});
            fx::run_analyzers(deck.analyzers, deck.bands, (y.l + y.r) * 0.5f);
            benchmark::DoNotOptimize(y);
        }
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double audio_seconds = static_cast<double>(state.iterations()) * static_cast<double>(frames) / kRate;
    state.counters["rt_pct"] = 100.0 * spent.count() / audio_seconds;
    state.SetItemsProcessed(state.iterations() * static_cast<long>(frames));
}

// Everything on: every EQ band moved, all three effects on.
void BM_DeckChain(benchmark::State& state) {
    DeckChain deck;
    deck.eq_flat = fx::set_eq3(deck.eq, {-8, 3, 4}, kRate);
    std::array<float, fx::BAND_COUNT> gains{};
    for (std::size_t i = 0; i < fx::BAND_COUNT; ++i) gains[i] = i % 2 ? 5.0f : -7.0f;
    deck.geq_flat = fx::set_graphic_eq(deck.geq, gains, kRate);
    fx::FxParams params;
    params.on = {true, true, true};
    deck.effects.set_params(params);
    run_chain(state, deck);
}
BENCHMARK(BM_DeckChain)->Arg(512);

// An untouched deck: flat EQs, idle effects, analysers running.
void BM_DeckChainUntouched(benchmark::State& state) {
    DeckChain deck;
    run_chain(state, deck);
}
BENCHMARK(BM_DeckChainUntouched)->Arg(512);

}  // namespace

namespace {

// The delay left on after the echo and flanger were switched off and the
// music went quiet: gates and states decay towards the subnormal range.
void decayed_deck(DeckChain& deck) {
    deck.eq_flat = fx::set_eq3(deck.eq, {-8, 3, 4}, kRate);
    fx::FxParams params;
    params.on = {true, true, true};
    deck.effects.set_params(params);
    for (int i = 0; i < 44100; ++i) deck.effects.process({0.3f, 0.2f});
    params.on = {true, false, false};
    deck.effects.set_params(params);
    for (int i = 0; i < 10 * 44100; ++i) deck.effects.process({0.3f, 0.2f});
}

void BM_DeckChainDecayed(benchmark::State& state) {
    DeckChain deck;
    decayed_deck(deck);
    run_chain(state, deck);
}
BENCHMARK(BM_DeckChainDecayed)->Arg(512);

void BM_DeckChainDecayedFlushed(benchmark::State& state) {
    fx::FlushDenormals guard;
    DeckChain deck;
    decayed_deck(deck);
    run_chain(state, deck);
}
BENCHMARK(BM_DeckChainDecayedFlushed)->Arg(512);

// The 256-frame audio blocks from the one in which an effect tail ends until the lines
// are clean, each time after other work has filled the caches (as the interface and the
// analysis do in twelve seconds of tail): the mean time of a block, and the mean time of
// the block in which the tail ends, which pays the most.
void BM_FxBlocksAfterTheTailEnds(benchmark::State& state) {
    fx::Fx effects(kRate);
    fx::FxParams params;
    params.on = {true, true, true};
    effects.set_params(params);
    for (int i = 0; i < 4410; ++i) effects.process({0.3f, -0.3f});
    params.on = {false, false, false};
    effects.set_params(params);
    std::vector<float> other_work(8 << 20);  // 32 MB, larger than the caches
    constexpr int BLOCKS = 64;               // 0.37 s: the lines are clean well before
    double first_ms = 0;
    double all_ms = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < other_work.size(); i += 16) other_work[i] += 1.0f;
        benchmark::ClobberMemory();
        effects.tail = 1;  // the first block's first frame ends the tail
        for (int block = 0; block < BLOCKS; ++block) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 256; ++i) benchmark::DoNotOptimize(effects.process({0.1f, 0.1f}));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (block == 0) first_ms += ms;
            all_ms += ms;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["block_ms"] = all_ms / (n * BLOCKS);
    state.counters["tail_end_block_ms"] = first_ms / n;
}
BENCHMARK(BM_FxBlocksAfterTheTailEnds)->Unit(benchmark::kMillisecond);

}  // namespace
