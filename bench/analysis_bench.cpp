// Loading a five-minute 320 kbit/s stereo MP3: the whole load against ffmpeg's own
// decode of the same file, the CPU time of the analyses, and the load's peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/detect_all.h"
#include "support/peak_memory.h"

namespace {

constexpr std::uint32_t RATE = 44100;
constexpr double SECONDS = 300.0;

struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path mp3;
    double ffmpeg_s = 0;
    bool ok = false;

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quenzo-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        const auto wav = dir / "track.wav";
        mp3 = dir / "track.mp3";
        write_music(wav);
        if (std::system(("lame --quiet -b 320 '" + wav.string() + "' '" + mp3.string() + "'").c_str()) != 0) return;
        std::filesystem::remove(wav);
        // ffmpeg's own decode of the same file to 32-bit float, best of three.
        const std::string cmd = "ffmpeg -v quiet -i '" + mp3.string() + "' -f f32le -y /dev/null";
        ffmpeg_s = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (std::system(cmd.c_str()) != 0) return;
            ffmpeg_s = std::min(ffmpeg_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        ok = true;
    }
    ~Fixture() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Something like dance music: a kick on every beat at 126 BPM, noise hats on the
    // off-beats and an A-minor pad, slightly different on each side.
    static void write_music(const std::filesystem::path& path) {
        const auto frames = static_cast<std::size_t>(SECONDS * RATE);
        std::vector<std::int16_t> pcm(frames * 2);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const double beat = 60.0 / 126.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / RATE;
            const double in_beat = std::fmod(t, beat);
            const double off = std::fmod(t + beat / 2, beat);
            const double kick = 0.6 * std::exp(-in_beat / 0.06) * std::sin(2 * std::numbers::pi * 55.0 * in_beat);
            const double hat = 0.15 * std::exp(-off / 0.02) * noise(rng);
            const double pad = 0.08 * (std::sin(2 * std::numbers::pi * 220.0 * t) + std::sin(2 * std::numbers::pi * 261.63 * t) +
                                       std::sin(2 * std::numbers::pi * 329.63 * t));
            pcm[2 * i] = static_cast<std::int16_t>(std::lround((kick + hat + pad) * 32000));
            pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround((kick + 0.8 * hat + 1.1 * pad) * 32000));
        }
        const auto data = static_cast<std::uint32_t>(pcm.size() * 2);
        std::ofstream out(path, std::ios::binary);
        const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + data);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(RATE);
        u32(RATE * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(data);
        out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
    }
};

// Peak resident memory of one load above what the process held before it (MB);
// -1 when the kernel does not let us reset the high-water mark.
double load_peak_mb(const std::filesystem::path& mp3) {
    return bench_support::peak_mb([&] { return analysis::load_with(mp3, std::nullopt).has_value(); });
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of the overview, tempo and key on the decoded track as a load computes
// them, best of three.
double analysis_cpu_s(const analysis::TrackAudio& audio) {
    const std::vector<float> mono = analysis::mono_of(audio.samples);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = thread_cpu_s();
        benchmark::DoNotOptimize(analysis::detect_all(mono, audio.rate));
        best = std::min(best, thread_cpu_s() - t0);
    }
    return best;
}

void BM_LoadWith5MinMp3(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.ok) {
        state.SkipWithError("could not make the MP3 with lame or time ffmpeg");
        return;
    }
    const double peak_mb = load_peak_mb(fixture.mp3);
    double total_s = 0;
    std::shared_ptr<const analysis::TrackAudio> audio;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto result = analysis::load_with(fixture.mp3, std::nullopt);
        total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        audio = result->audio;
        benchmark::DoNotOptimize(result);
    }
    const double load_s = total_s / static_cast<double>(state.iterations());
    state.counters["load_s"] = load_s;
    state.counters["ffmpeg_s"] = fixture.ffmpeg_s;
    state.counters["vs_ffmpeg"] = load_s / fixture.ffmpeg_s;
    state.counters["analysis_s"] = analysis_cpu_s(*audio);
    state.counters["peak_mb"] = peak_mb;
}

BENCHMARK(BM_LoadWith5MinMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
