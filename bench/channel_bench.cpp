#include <benchmark/benchmark.h>

#include "platform/channels/spsc_ring.h"

// One stereo frame through the float ring, as the render feeds the recorder.
static void BM_RingPushPopFrame(benchmark::State& state) {
    auto [producer, consumer] = platform::spsc_ring(16384);
    for (auto _ : state) {
        producer.push(0.5f);
        producer.push(-0.5f);
        benchmark::DoNotOptimize(consumer.pop());
        benchmark::DoNotOptimize(consumer.pop());
    }
}
BENCHMARK(BM_RingPushPopFrame);
