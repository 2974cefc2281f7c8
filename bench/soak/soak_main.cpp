// Soak run: the engine plays for a while on the system's default output (the virtual
// devices under scripts/virtual-sound) with both decks playing with key lock, then
// prints one line: "soak: {seconds} s, {n} underflows, worst callback {ms} ms".
//
//   quenzo_soak [seconds]     (60 when not given)
//
// The underflows are those the device layer reports on the master stream; the worst
// callback is the longest master callback (render and conversion), timed around it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "engine/engine.h"
#include "platform/portaudio_host.h"
#include "platform/stretcher.h"
#include "../support/noise_track.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longest output callback seen, in nanoseconds, and how many ran.
struct CallbackTimes {
    std::atomic<std::int64_t> worst_ns{0};
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> last_samples{0};

    // Audio thread, lock-free.
    void add(std::int64_t ns, std::size_t samples) {
        std::int64_t seen = worst_ns.load(std::memory_order_relaxed);
        while (ns > seen && !worst_ns.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
        }
        blocks.fetch_add(1, std::memory_order_relaxed);
        last_samples.store(samples, std::memory_order_relaxed);
    }
};

// A device whose output streams time their data callback; everything else is the
// wrapped device's.
class TimedDevice final : public platform::AudioDevice {
public:
    TimedDevice(platform::DeviceHandle inner, std::shared_ptr<CallbackTimes> times)
        : inner_(std::move(inner)), times_(std::move(times)) {}

    platform::DeviceId id() const override { return inner_->id(); }
    std::expected<std::string, std::string> name() const override { return inner_->name(); }
    bool supports(platform::Direction d) const override { return inner_->supports(d); }
    std::expected<std::uint32_t, std::string> default_output_rate() const override {
        return inner_->default_output_rate();
    }
    std::expected<std::vector<platform::ConfigRange>, std::string> configs(platform::Direction d) const override {
        return inner_->configs(d);
    }
    std::expected<platform::StreamHandle, std::string> build_output(const platform::StreamConfig& config,
                                                                    platform::OutputCallback data,
                                                                    platform::ErrorCallback error) const override {
        return inner_->build_output(
            config,
            [data = std::move(data), times = times_](void* block, std::size_t samples) {
                const auto start = Clock::now();
                data(block, samples);
                times->add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(),
                           samples);
            },
            std::move(error));
    }
    std::expected<platform::StreamHandle, std::string> build_input(const platform::StreamConfig& config,
                                                                   platform::InputCallback data,
                                                                   platform::ErrorCallback error) const override {
        return inner_->build_input(config, std::move(data), std::move(error));
    }

private:
    platform::DeviceHandle inner_;
    std::shared_ptr<CallbackTimes> times_;
};

class TimedHost final : public platform::AudioHost {
public:
    TimedHost(platform::AudioHost& inner, std::shared_ptr<CallbackTimes> times)
        : inner_(inner), times_(std::move(times)) {}

    std::expected<std::vector<platform::DeviceHandle>, std::string> devices() override {
        auto list = inner_.devices();
        if (list)
            for (auto& d : *list) d = wrap(d);
        return list;
    }
    platform::DeviceHandle default_output() override { return wrap(inner_.default_output()); }
    platform::DeviceHandle default_input() override { return wrap(inner_.default_input()); }
    platform::DeviceHandle find(const platform::DeviceId& id) override { return wrap(inner_.find(id)); }

private:
    platform::DeviceHandle wrap(platform::DeviceHandle d) const {
        if (!d) return d;
        return std::make_shared<TimedDevice>(std::move(d), times_);
    }
    platform::AudioHost& inner_;
    std::shared_ptr<CallbackTimes> times_;
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    if (argc > 1) seconds = std::max(1, std::atoi(argv[1]));

    auto times = std::make_shared<CallbackTimes>();
    TimedHost host(platform::portaudio_host(), times);
    auto started = engine::Engine::start(host, engine::AudioConfig{});
    if (!started) {
        fmt::print(stderr, "soak : {}\n", started.error());
        return 1;
    }
    engine::Engine engine = std::move(*started);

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

    // The interface's share: a bend moving ten times a second, like a touched jog.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int tick = 0; Clock::now() < end; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.send(engine::Cmd::Bend{static_cast<std::size_t>(tick % 2), 0.01 * std::sin(tick * 0.3)});
        while (engine.retired.try_recv()) {
        }
    }

    const bool heard = engine::load_level(*engine.master_level) > 0.01f;
    const std::uint64_t underflows = engine.streams.front()->underflows();
    const double worst_ms = static_cast<double>(times->worst_ns.load()) / 1e6;
    const std::uint64_t blocks = times->blocks.load();
    const std::uint64_t frames = times->last_samples.load() / std::max<std::size_t>(1, engine.channels);
    engine = engine::Engine::create();  // stops the stream

    fmt::print("soak: {} s, {} underflows, worst callback {:.2f} ms\n", seconds, underflows, worst_ms);
    std::fflush(stdout);
    if (blocks == 0 || !heard) {
        fmt::print(stderr, "soak : le moteur n'a rien joué ({} blocs)\n", blocks);
        return 1;
    }
    if (frames != 256) fmt::print(stderr, "soak : blocs de {} images au lieu de 256\n", frames);
    return 0;
}
