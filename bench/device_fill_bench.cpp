/*
 * Times the two steps that hand audio to an output device: converting one interleaved stereo block
 * of 512 floats into each sample format listed by the arguments, and filling a 256-frame buffer
 * for a 4-channel device from a float ring. Each benchmark builds its buffers once, so only the
 * conversion or the fill is timed.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/device_fill.h"
#include "engine/sample_convert.h"

// Converting one 256-frame stereo block to the device's format.
static void BM_WriteSamples(benchmark::State& state) {
    auto format = static_cast<platform::SampleFormat>(state.range(0));
    std::vector<float> in(512);
    // i % 97 runs 0 to 96, so the values step by 1/48 from -1 up to 1 and repeat every 97 samples.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 97) / 48.0f - 1.0f;
    // Sized in bytes from the format, e.g. 512 samples of I16 take 1024 bytes.
    std::vector<std::byte> block(in.size() * platform::format_bytes(format));
    for (auto _ : state) {
        engine::write_samples(in, block.data(), format);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetLabel(std::string(platform::format_name(format)));
}
BENCHMARK(BM_WriteSamples)
    ->Arg(static_cast<int>(platform::SampleFormat::I16))
    ->Arg(static_cast<int>(platform::SampleFormat::I32))
    ->Arg(static_cast<int>(platform::SampleFormat::U16))
    ->Arg(static_cast<int>(platform::SampleFormat::F32))
    ->Arg(static_cast<int>(platform::SampleFormat::F64));

// One 256-frame headphone block on a 4-channel device from a ring kept full.
static void BM_CueFill(benchmark::State& state) {
    auto [producer, consumer] = platform::spsc_ring(16384);
    std::vector<float> buffer(256 * 4);
    for (auto _ : state) {
        // The refill is untimed and tops the ring up to at least 4096 waiting floats before each
        // fill.
        state.PauseTiming();
        while (producer.empty_slots() > 16384 - 4096) producer.push(0.25f);
        state.ResumeTiming();
        engine::cue_fill(buffer, 4, 2, consumer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_CueFill);
