/*
 * Benchmarks the recorder's writer on ten seconds of stereo test audio held in memory. Each
 * iteration fills a fresh ring with every sample and opens a truncated temporary file while the
 * timer is paused, then times only recorder::write_loop. The loop's own thread CPU time is summed
 * across iterations and reported per second of audio.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "recorder/write_loop.h"

namespace {

// Counts only the calling thread's CPU, so time spent waiting on the disk is left out, while the
// wall-clock timer still includes it.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ten seconds of a busy master: a few tones and some noise, below full scale.
std::vector<float> program(std::uint32_t rate, double seconds) {
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    // For example, 10 s at 44100 Hz gives 441000 frames, stored as 882000 interleaved floats.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = 0.3 * std::sin(2 * std::numbers::pi * 55.0 * t) + 0.2 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                         0.1 * std::sin(2 * std::numbers::pi * 5000.0 * t);
        s[2 * i] = static_cast<float>(v) + uniform(noise);
        // The right channel is the inverted left with its own noise; the peak stays within
        // 0.3+0.2+0.1+0.05 = 0.65.
        s[2 * i + 1] = static_cast<float>(-v) + uniform(noise);
    }
    return s;
}

// The writer thread's whole job for ten seconds of audio already in the ring:
// pop, convert, encode, write to a file, finish. Counter cpu_per_audio_s: CPU
// seconds of the writer per second of audio.
void run_writer(benchmark::State& state, recorder::Format format, std::uint32_t engine_rate) {
    const double seconds = 10.0;
    const auto audio = program(engine_rate, seconds);
    const auto path = std::filesystem::temp_directory_path() / "quenzo-recorder-bench.out";
    double cpu = 0.0;
    for (auto _ : state) {
        // The ring fill and the file open are setup, kept out of the measured time.
        state.PauseTiming();
        auto [producer, consumer] = platform::spsc_ring(audio.size());
        for (float sample : audio) producer.push(sample);
        producer.reset();
        platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        state.ResumeTiming();
        const double before = thread_cpu_seconds();
        auto result = recorder::write_loop(std::move(file), std::move(consumer), format, engine_rate);
        cpu += thread_cpu_seconds() - before;
        if (!result) state.SkipWithError(result.error().c_str());
    }
    std::filesystem::remove(path);
    // For example, 3 iterations using 0.6 CPU seconds in total give 0.6 / (10 × 3) = 0.02.
    state.counters["cpu_per_audio_s"] = cpu / (seconds * static_cast<double>(state.iterations()));
}

void BM_WriterMp3(benchmark::State& state) { run_writer(state, recorder::Format::Mp3, 44100); }
// Uses the same 44.1 kHz input as the MP3 case, so the two counters compare formats on equal
// audio.
void BM_WriterWav48From44k(benchmark::State& state) { run_writer(state, recorder::Format::Wav48, 44100); }

}  // namespace

BENCHMARK(BM_WriterMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterWav48From44k)->Unit(benchmark::kMillisecond);
