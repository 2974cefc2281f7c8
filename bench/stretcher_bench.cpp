// Cost of making a key-lock time-stretcher (main thread, not on the audio thread).
#include <benchmark/benchmark.h>

#include "platform/dsp/stretcher.h"

static void BM_StretcherCreate(benchmark::State& state) {
    for (auto _ : state) {
        auto s = platform::Stretcher::create(2, static_cast<std::uint32_t>(state.range(0)));
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_StretcherCreate)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
