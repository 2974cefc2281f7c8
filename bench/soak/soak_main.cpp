// Soak run: the engine plays for a while on the system's default output (the virtual
// devices under scripts/virtual-sound) with both decks playing with key lock, their
// effects switched on for two seconds every fifteen (so that effect tails end now and
// then), then prints one line: "soak: {seconds} s, {n} underflows, worst callback {ms} ms".
//
//   quenzo_soak [seconds] [--stage]     (60 s when not given)
//
// --stage adds what a gig adds: four threads load and analyse a five-minute 320 kbit/s
// MP3 over and over, as deck loads and bulk analysis do.
//
// The underflows are those the device layer reports on the master stream; the worst
// callback is the longest master callback (render and conversion), timed around it.
// Two lines before the last one say more: the mean callback, how many took over half a
// block, the most processor time one callback used (the render's own cost, without the
// time its thread was kept from running), the worst callback in which an effect tail
// ended, the loads the stage threads finished, when the underflows came; then how often
// the machine kept a real-time thread of its own from running over half a block.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/analysis.h"
#include "engine/engine.h"
#include "platform/audio/forwarding_audio.h"
#include "platform/audio/portaudio_host.h"
#include "platform/dsp/stretcher.h"
#include "recorder/mp3_sink.h"
#include "../support/noise_track.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time used by the calling thread so far.
std::int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void raise_to(std::atomic<std::int64_t>& worst, std::int64_t ns) {
    std::int64_t seen = worst.load(std::memory_order_relaxed);
    while (ns > seen && !worst.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

// Longest output callback seen, in nanoseconds, and how many ran; the same for the
// callbacks in which an effect tail ended.
struct CallbackTimes {
    std::atomic<std::int64_t> worst_ns{0};
    // The most processor time one callback used: what the render itself costs, without
    // the time the thread was kept from running.
    std::atomic<std::int64_t> worst_cpu_ns{0};
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> last_samples{0};
    std::atomic<std::int64_t> total_ns{0};
    std::atomic<std::uint64_t> over_half_block{0};  // callbacks longer than half a 256-frame block
    std::atomic<std::int64_t> worst_at_ns{0};       // when the worst callback started, from the first
    std::atomic<std::int64_t> first_ns{-1};
    std::atomic<std::int64_t> worst_tail_end_ns{0};
    std::atomic<std::uint64_t> tail_ends{0};
    // The engine's mixer, once started: read only by the master callback, which is the
    // only thread that changes the decks while the soak runs.
    std::atomic<engine::SharedMixer*> mixer{nullptr};

    // Audio thread, lock-free.
    void add(Clock::time_point start, std::int64_t ns, std::size_t samples, bool tail_ended) {
        const std::int64_t at = start.time_since_epoch().count();
        std::int64_t unset = -1;
        first_ns.compare_exchange_strong(unset, at, std::memory_order_relaxed);
        if (ns > worst_ns.load(std::memory_order_relaxed))
            worst_at_ns.store(at - first_ns.load(std::memory_order_relaxed), std::memory_order_relaxed);
        raise_to(worst_ns, ns);
        total_ns.fetch_add(ns, std::memory_order_relaxed);
        if (ns > 2'902'494) over_half_block.fetch_add(1, std::memory_order_relaxed);
        if (tail_ended) {
            raise_to(worst_tail_end_ns, ns);
            tail_ends.fetch_add(1, std::memory_order_relaxed);
        }
        blocks.fetch_add(1, std::memory_order_relaxed);
        last_samples.store(samples, std::memory_order_relaxed);
    }

    // Which decks are in an effect tail. Audio thread.
    std::array<bool, 2> in_tail() const {
        engine::SharedMixer* m = mixer.load(std::memory_order_acquire);
        if (!m) return {false, false};
        return {m->mixer.decks[0].fx.tail > 0, m->mixer.decks[1].fx.tail > 0};
    }
};

// A device whose output streams time their data callback; everything else is the
// wrapped device's.
class TimedDevice final : public platform::ForwardingDevice {
public:
    TimedDevice(platform::DeviceHandle inner, std::shared_ptr<CallbackTimes> times)
        : ForwardingDevice(std::move(inner)), times_(std::move(times)) {}

    std::expected<platform::StreamHandle, std::string> build_output(const platform::StreamConfig& config,
                                                                    platform::OutputCallback data,
                                                                    platform::ErrorCallback error) const override {
        return inner_->build_output(
            config,
            [data = std::move(data), times = times_](void* block, std::size_t samples) {
                const auto before = times->in_tail();
                const std::int64_t cpu_start = thread_cpu_ns();
                const auto start = Clock::now();
                data(block, samples);
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
                raise_to(times->worst_cpu_ns, thread_cpu_ns() - cpu_start);
                const auto after = times->in_tail();
                times->add(start, ns, samples, (before[0] && !after[0]) || (before[1] && !after[1]));
            },
            std::move(error));
    }

private:
    std::shared_ptr<CallbackTimes> times_;
};

class TimedHost final : public platform::ForwardingHost {
public:
    TimedHost(platform::AudioHost& inner, std::shared_ptr<CallbackTimes> times)
        : ForwardingHost(inner), times_(std::move(times)) {}

private:
    platform::DeviceHandle wrap(platform::DeviceHandle device) const override {
        return std::make_shared<TimedDevice>(std::move(device), times_);
    }
    std::shared_ptr<CallbackTimes> times_;
};

// How the machine itself treats a real-time thread, measured beside the soak: a thread
// under FIFO scheduling (when allowed) reads the clock for 1 ms out of every 10 and
// notes each gap between two reads, i.e. each time it was kept from running.
struct MachineProbe {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> worst_gap_ns{0};
    std::atomic<std::uint64_t> gaps_over_half_block{0};
    bool fifo = false;
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            sched_param param{};
            param.sched_priority = 1;
            fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const auto burst = Clock::now();
                auto last = burst;
                while (last - burst < std::chrono::milliseconds(1)) {
                    const auto now = Clock::now();
                    const std::int64_t gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
                    raise_to(worst_gap_ns, gap);
                    if (gap > 2'902'494) gaps_over_half_block.fetch_add(1, std::memory_order_relaxed);
                    last = now;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(9));
            }
        });
    }
    void finish() {
        stop = true;
        thread.join();
    }
};

// Writes five minutes of a sine pair with noise and a kick every half second (120 BPM)
// as a 320 kbit/s MP3 at `path`. Return: an error text, or nothing.
std::optional<std::string> write_stage_mp3(const std::filesystem::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return fmt::format("{} : {}", path.string(), std::strerror(errno));
    auto sink = recorder::Mp3Sink::create(std::move(fd));
    if (!sink) return sink.error();
    constexpr std::size_t RATE = 44100;
    std::vector<float> block(2 * RATE);
    std::uint32_t noise = 12345;
    for (std::size_t second = 0; second < 300; ++second) {
        for (std::size_t i = 0; i < RATE; ++i) {
            const std::size_t k = second * RATE + i;
            noise = noise * 1664525u + 1013904223u;
            const float n = static_cast<float>(noise >> 9) / static_cast<float>(1u << 23) - 0.5f;
            const float t = static_cast<float>(k) / RATE;
            const float beat = std::fmod(t, 0.5f);
            const float kick = 0.6f * std::exp(-beat * 30.0f) * std::sin(2 * 3.14159265f * 55.0f * beat);
            block[2 * i] = 0.2f * std::sin(2 * 3.14159265f * 220.0f * t) + 0.05f * n + kick;
            block[2 * i + 1] = 0.2f * std::sin(2 * 3.14159265f * 330.0f * t) + 0.05f * n + kick;
        }
        if (auto written = (*sink)->write(block); !written) return written.error();
    }
    if (auto done = (*sink)->finish(); !done) return done.error();
    return std::nullopt;
}

// Four threads loading and analysing `mp3` over and over until `stop`.
struct Stage {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> loads{0};
    std::atomic<std::uint64_t> failures{0};
    std::vector<std::thread> threads;

    void start(const std::filesystem::path& mp3) {
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([this, mp3] {
                while (!stop.load(std::memory_order_relaxed)) {
                    auto result = analysis::load_with(mp3, std::nullopt);
                    (result ? loads : failures).fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
    }
    void finish() {
        stop = true;
        for (auto& t : threads) t.join();
        threads.clear();
    }
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool stage_load = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--stage") stage_load = true;
        else seconds = std::max(1, std::atoi(argv[i]));
    }

    std::filesystem::path stage_dir;
    Stage stage;
    if (stage_load) {
        stage_dir = std::filesystem::temp_directory_path() / fmt::format("quenzo-soak-{}", ::getpid());
        std::filesystem::create_directories(stage_dir);
        if (auto error = write_stage_mp3(stage_dir / "scene.mp3")) {
            fmt::print(stderr, "soak : {}\n", *error);
            std::filesystem::remove_all(stage_dir);
            return 1;
        }
    }

    auto times = std::make_shared<CallbackTimes>();
    TimedHost host(platform::portaudio_host(), times);
    auto started = engine::Engine::start(host, engine::AudioConfig{});
    if (!started) {
        fmt::print(stderr, "soak : {}\n", started.error());
        return 1;
    }
    engine::Engine engine = std::move(*started);
    times->mixer.store(engine.mixer.get(), std::memory_order_release);

    // Thirty seconds of a sine pair with some noise.
    const auto track = bench_support::noise_track(engine.rate, 30);
    const double loop_start = 5.0 * engine.rate;
    for (std::size_t d = 0; d < 2; ++d) {
        engine.send(engine::Cmd::Load{d, track});
        engine.send(engine::Cmd::Seek{d, loop_start + static_cast<double>(d) * 1000});
        engine.send(engine::Cmd::Loop{d, std::pair{loop_start, loop_start + 16.0 * engine.rate}});
        engine.send(engine::Cmd::Rate{d, d == 0 ? 1.03 : 0.97});
        engine.send(engine::Cmd::KeyLock{d, true, platform::Stretcher::create(2, engine.rate)});
        engine.send(engine::Cmd::Play{d, true});
    }

    if (stage_load) stage.start(stage_dir / "scene.mp3");
    MachineProbe probe;
    probe.start();

    // The interface's share: a bend moving ten times a second, like a touched jog, and
    // each deck's delay and echo on for two seconds every fifteen (deck B seven and a
    // half seconds after deck A), so that their twelve-second tails end while playing.
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    std::vector<double> underflow_times;  // seconds into the soak, to the tenth
    std::uint64_t underflows_seen = 0;
    for (int tick = 0; Clock::now() < end; ++tick) {
        for (std::uint64_t now = engine.streams.front()->underflows(); underflows_seen < now; ++underflows_seen)
            underflow_times.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.send(engine::Cmd::Bend{static_cast<std::size_t>(tick % 2), 0.01 * std::sin(tick * 0.3)});
        for (std::size_t d = 0; d < 2; ++d) {
            const int phase = (tick + static_cast<int>(d) * 75) % 150;
            if (phase != 0 && phase != 20) continue;
            fx::FxParams effects;
            effects.on = {phase == 0, phase == 0, false};
            engine.send(engine::Cmd::Fx{d, effects});
        }
        engine.retired.drain();
    }
    if (stage_load) stage.finish();
    probe.finish();

    const bool heard = engine::load_level(*engine.master_level) > 0.01f;
    const std::uint64_t underflows = engine.streams.front()->underflows();
    const double worst_ms = static_cast<double>(times->worst_ns.load()) / 1e6;
    const std::uint64_t blocks = times->blocks.load();
    const std::uint64_t frames = times->last_samples.load() / std::max<std::size_t>(1, engine.channels);
    engine = engine::Engine::create();  // stops the stream

    fmt::print("soak: mean callback {:.3f} ms, {} over 2.9 ms, worst at {:.1f} s, most processor time in one "
               "callback {:.2f} ms; {} effect tails ended, worst such callback {:.2f} ms",
               static_cast<double>(times->total_ns.load()) / 1e6 / static_cast<double>(std::max<std::uint64_t>(1, blocks)),
               times->over_half_block.load(), static_cast<double>(times->worst_at_ns.load()) / 1e9,
               static_cast<double>(times->worst_cpu_ns.load()) / 1e6,
               times->tail_ends.load(), static_cast<double>(times->worst_tail_end_ns.load()) / 1e6);
    if (stage_load) fmt::print("; {} stage loads ({} failed)", stage.loads.load(), stage.failures.load());
    if (!underflow_times.empty()) {
        const std::size_t shown = std::min<std::size_t>(underflow_times.size(), 12);
        fmt::print("; underflows near {:.1f}{} s",
                   fmt::join(underflow_times.begin(), underflow_times.begin() + static_cast<std::ptrdiff_t>(shown), ", "),
                   shown < underflow_times.size() ? ", ..." : "");
    }
    fmt::print("\n");
    fmt::print("soak: machine: a {} thread was kept from running {} times over 2.9 ms, longest {:.2f} ms\n",
               probe.fifo ? "FIFO" : "normal-priority", probe.gaps_over_half_block.load(),
               static_cast<double>(probe.worst_gap_ns.load()) / 1e6);
    fmt::print("soak: {} s, {} underflows, worst callback {:.2f} ms\n", seconds, underflows, worst_ms);
    std::fflush(stdout);
    if (stage_load) std::filesystem::remove_all(stage_dir);
    if (blocks == 0 || !heard) {
        fmt::print(stderr, "soak : le moteur n'a rien joué ({} blocs)\n", blocks);
        return 1;
    }
    if (frames != 256) fmt::print(stderr, "soak : blocs de {} images au lieu de 256\n", frames);
    return 0;
}
