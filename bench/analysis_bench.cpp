// Loading a track as a DJ waits for it: a five-minute 320 kbit/s stereo MP3 and a
// two-hour 44.1 kHz stereo WAV, each against ffmpeg's own decode of the same file.
//
// Every repetition's load is the first one in a fresh process, as when the program has
// just started. Other processes share the machine, so each repetition times ffmpeg's
// decode and that load back to back, alternating which goes first, and vs_ffmpeg is the
// median of the repetitions' ratios (load_s, process_s and ffmpeg_s are the medians of
// each); process_vs_ffmpeg compares the whole processes, start and exit included.
// peak_mb is the most resident memory a load added at its peak over the repetitions,
// samples_mb the size of the decoded samples it returns, peak_vs_samples their ratio.
// analysis_s (MP3 only) is the CPU time of the overview, tempo and key run one after
// the other on one thread, without decoding.
//
// The same MP3 with a 3000 x 3000 JPEG cover, as stores deliver them, is loaded beside the MP3
// without it, back to back in fresh processes, alternating which goes first: cover_load_s and
// plain_load_s are the medians of their loads, vs_plain the median of the repetitions' ratios, and
// cover_px the cover's larger side (512 when it was shown, 0 when it was left out). vs_plain starts
// the picture worker within the load; warm_vs_plain is the same ratio for a covered load that finds
// a worker started ahead, as the program starts one when it opens (warm_cover_load_s its median).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/detect_all.h"

namespace {

constexpr std::uint32_t RATE = 44100;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// 16-bit stereo PCM WAV header for `frames` frames.
void write_wav_header(std::ofstream& out, std::size_t frames) {
    const auto data = static_cast<std::uint32_t>(frames * 4);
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
}

// Something like dance music: a kick on every beat at 126 BPM, noise hats on the
// off-beats and an A-minor pad, slightly different on each side.
void write_five_minutes(const std::filesystem::path& path) {
    const auto frames = static_cast<std::size_t>(300.0 * RATE);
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
    std::ofstream out(path, std::ios::binary);
    write_wav_header(out, frames);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// Two hours of the same kind of music, made fast enough to write 1.3 GB: the kick and
// the hat envelope come from tables (at 126 BPM a beat is exactly 21,000 frames), the
// pad chord changes every eight bars and its tones are rotating phasors.
void write_two_hours(const std::filesystem::path& path) {
    constexpr std::size_t BEAT = 21000;
    const std::size_t frames = std::size_t{2} * 3600 * RATE;
    std::vector<double> kick(BEAT), hat(BEAT);
    for (std::size_t i = 0; i < BEAT; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double off = std::fmod(t + 0.5 * BEAT / RATE, static_cast<double>(BEAT) / RATE);
        kick[i] = 0.6 * std::exp(-t / 0.06) * std::sin(2 * std::numbers::pi * 55.0 * t);
        hat[i] = 0.15 * std::exp(-off / 0.02);
    }
    // A minor, F major, C major, G major.
    const std::array<std::array<double, 3>, 4> chords = {{{220.0, 261.63, 329.63},
                                                          {174.61, 220.0, 261.63},
                                                          {261.63, 329.63, 392.0},
                                                          {196.0, 246.94, 293.66}}};
    std::array<std::complex<double>, 3> tone{}, step{};
    std::uint32_t noise = 1;
    std::ofstream out(path, std::ios::binary);
    write_wav_header(out, frames);
    std::vector<std::int16_t> pcm;
    for (std::size_t at = 0; at < frames; at += RATE) {
        const std::size_t n = std::min<std::size_t>(RATE, frames - at);
        pcm.assign(n * 2, 0);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = at + j;
            if (i % (32 * BEAT) == 0) {
                const auto& chord = chords[(i / (32 * BEAT)) % chords.size()];
                for (std::size_t k = 0; k < 3; ++k) {
                    tone[k] = 0.08;
                    step[k] = std::polar(1.0, 2 * std::numbers::pi * chord[k] / RATE);
                }
            }
            double pad = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                tone[k] *= step[k];
                pad += tone[k].imag();
            }
            noise = noise * 1664525u + 1013904223u;
            const double h = hat[i % BEAT] * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            const double k = kick[i % BEAT];
            pcm[2 * j] = static_cast<std::int16_t>(std::lround((k + h + pad) * 32000));
            pcm[2 * j + 1] = static_cast<std::int16_t>(std::lround((k + 0.8 * h + 1.1 * pad) * 32000));
        }
        out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
}

// One file made once per process and kept between repetitions.
struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path file;
    bool ok = false;

    explicit Fixture(bool two_hours) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quenzo-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        if (two_hours) {
            file = dir / "long.wav";
            write_two_hours(file);
            ok = std::filesystem::exists(file);
            return;
        }
        const auto wav = dir / "track.wav";
        file = dir / "track.mp3";
        write_five_minutes(wav);
        ok = std::system(("lame --quiet -b 320 '" + wav.string() + "' '" + file.string() + "'").c_str()) == 0;
        std::filesystem::remove(wav);
    }
    ~Fixture() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// One load in a fresh process (quenzo_first_load), as the first load after the program
// starts. load_s is timed inside that process around the load alone; process_s is the
// whole process, start and exit included, as ffmpeg's time is.
struct FirstLoad {
    double load_s = 0;
    double process_s = 0;
    double peak_mb = -1;  // -1 when the kernel does not let the high-water mark be reset
    double samples_mb = 0;
    double cover_px = 0;  // the cover's larger side, 0 without one
};

std::optional<FirstLoad> first_load(const std::filesystem::path& file, bool warm = false) {
    const std::string command =
        std::string("'") + QUENZO_FIRST_LOAD_TOOL + "' " + (warm ? "--warm " : "") + "'" + file.string() + "'";
    FirstLoad out;
    const auto t0 = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    const int read = std::fscanf(pipe, "%lf %lf %lf %lf", &out.load_s, &out.peak_mb, &out.samples_mb, &out.cover_px);
    const int status = pclose(pipe);
    out.process_s = seconds_since(t0);
    if (read != 4 || status != 0) return std::nullopt;
    return out;
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of the overview, tempo and key on the decoded track, one thread, best of three.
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void load_against_ffmpeg(benchmark::State& state, const Fixture& fixture, bool with_analysis_time) {
    if (!fixture.ok) {
        state.SkipWithError("could not make the audio file (lame missing?)");
        return;
    }
    if (with_analysis_time) {
        const auto loaded = analysis::load_with(fixture.file, std::nullopt);
        if (!loaded) {
            state.SkipWithError("the load failed");
            return;
        }
        state.counters["analysis_s"] = analysis_cpu_s(*loaded->audio);
    }

    const std::string ffmpeg = "ffmpeg -v quiet -i '" + fixture.file.string() + "' -f f32le -y /dev/null";
    std::vector<double> loads, processes, ffmpegs, ratios, process_ratios, peaks;
    double samples_mb = 0;
    bool ffmpeg_first = true;
    for (auto _ : state) {
        double ffmpeg_s = 0;
        std::optional<FirstLoad> load;
        const auto time_ffmpeg = [&] {
            const auto t0 = Clock::now();
            const int rc = std::system(ffmpeg.c_str());
            ffmpeg_s = seconds_since(t0);
            return rc == 0;
        };
        const auto time_load = [&] {
            load = first_load(fixture.file);
            return load.has_value();
        };
        const bool ok = ffmpeg_first ? time_ffmpeg() && time_load() : time_load() && time_ffmpeg();
        if (!ok) {
            state.SkipWithError("ffmpeg or the load failed");
            return;
        }
        ffmpeg_first = !ffmpeg_first;
        state.SetIterationTime(load->load_s);
        loads.push_back(load->load_s);
        processes.push_back(load->process_s);
        ffmpegs.push_back(ffmpeg_s);
        ratios.push_back(load->load_s / ffmpeg_s);
        process_ratios.push_back(load->process_s / ffmpeg_s);
        peaks.push_back(load->peak_mb);
        samples_mb = load->samples_mb;
    }
    state.counters["load_s"] = median(loads);
    state.counters["process_s"] = median(processes);
    state.counters["ffmpeg_s"] = median(ffmpegs);
    state.counters["vs_ffmpeg"] = median(ratios);
    state.counters["process_vs_ffmpeg"] = median(process_ratios);
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    state.counters["peak_mb"] = peak;
    state.counters["samples_mb"] = samples_mb;
    state.counters["peak_vs_samples"] = peak < 0 || samples_mb <= 0 ? -1 : peak / samples_mb;
}

void BM_LoadWith5MinMp3(benchmark::State& state) {
    static const Fixture fixture(false);
    load_against_ffmpeg(state, fixture, true);
}

void BM_LoadWith2hWav(benchmark::State& state) {
    static const Fixture fixture(true);
    load_against_ffmpeg(state, fixture, false);
}

// The five-minute MP3 of BM_LoadWith5MinMp3 with a 3000 x 3000 JPEG front cover of photographic
// detail (some 2 MB), beside the same MP3 without it.
void BM_LoadWith5MinMp3Cover(benchmark::State& state) {
    static const Fixture fixture(false);
    static const std::filesystem::path covered = fixture.dir / "cover.mp3";
    static const bool made = fixture.ok &&
        std::system(("ffmpeg -v quiet -y -f lavfi -i mandelbrot=size=3000x3000 -vf noise=alls=12:allf=u -frames:v 1 -q:v 3 '" +
                     (fixture.dir / "cover.jpg").string() + "' && ffmpeg -v quiet -y -i '" + fixture.file.string() + "' -i '" +
                     (fixture.dir / "cover.jpg").string() +
                     "' -map 0 -map 1 -c copy -id3v2_version 3 -disposition:v attached_pic '" + covered.string() + "'")
                        .c_str()) == 0;
    if (!made) {
        state.SkipWithError("could not make the covered file (ffmpeg or lame missing?)");
        return;
    }
    std::vector<double> covers, warm_covers, plains, ratios, warm_ratios;
    double cover_px = 0;
    bool cover_first = true;
    for (auto _ : state) {
        std::optional<FirstLoad> with, warm, without;
        const auto time_with = [&] {
            return (with = first_load(covered)).has_value() && (warm = first_load(covered, true)).has_value();
        };
        const auto time_without = [&] { return (without = first_load(fixture.file)).has_value(); };
        const bool ok = cover_first ? time_with() && time_without() : time_without() && time_with();
        if (!ok) {
            state.SkipWithError("a load failed");
            return;
        }
        cover_first = !cover_first;
        state.SetIterationTime(with->load_s);
        covers.push_back(with->load_s);
        warm_covers.push_back(warm->load_s);
        plains.push_back(without->load_s);
        ratios.push_back(with->load_s / without->load_s);
        warm_ratios.push_back(warm->load_s / without->load_s);
        cover_px = std::min({cover_px == 0 ? with->cover_px : cover_px, with->cover_px, warm->cover_px});
    }
    state.counters["cover_load_s"] = median(covers);
    state.counters["warm_cover_load_s"] = median(warm_covers);
    state.counters["plain_load_s"] = median(plains);
    state.counters["vs_plain"] = median(ratios);
    state.counters["warm_vs_plain"] = median(warm_ratios);
    state.counters["cover_px"] = cover_px;
}

BENCHMARK(BM_LoadWith5MinMp3)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_LoadWith5MinMp3Cover)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK(BM_LoadWith2hWav)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
