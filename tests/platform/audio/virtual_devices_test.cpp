// Sound tests on the virtual devices of scripts/test: ALSA devices of type "jack"
// on a JACK server with a dummy backend. Skipped when no such server is running
// (e.g. ctest by hand), failed when scripts/test asked for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/device_plan.h"
#include "engine/device_rules.h"
#include "engine/device_streams.h"
#include "engine/devices.h"
#include "engine/sample_convert.h"
#include "platform/audio/portaudio_host.h"
#include "support/jack_probe.h"
#include "support/slow_device_start.h"
#include "support/virtual_devices_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* OUT4 = "ALSA:quenzo_out4";
constexpr const char* OUT2 = "ALSA:quenzo_out2";
constexpr const char* IN2 = "ALSA:quenzo_in2";

using VirtualDevices = support::VirtualDevicesFixture;

// An output stream writing sines on chosen device channels, in the stream's format.
struct SineWriter {
    struct State {
        std::size_t channels = 0;
        platform::SampleFormat format = platform::SampleFormat::F32;
        std::vector<std::pair<double, float>> sines;  // per channel: frequency, amplitude (0: silence)
        std::vector<double> phase;
        std::vector<float> buffer;
        double rate = 44100;
    };

    static std::expected<platform::StreamHandle, std::string> build(const platform::AudioDevice& device,
                                                                   platform::StreamConfig config,
                                                                   std::vector<std::pair<double, float>> sines) {
        auto state = std::make_shared<State>();
        state->channels = config.channels;
        state->format = config.format;
        state->sines = std::move(sines);
        state->sines.resize(config.channels);
        state->phase.assign(config.channels, 0.0);
        state->buffer.reserve(1 << 16);
        state->rate = config.rate;
        return device.build_output(
            config,
            [state](void* block, std::size_t samples) {
                state->buffer.resize(samples);
                for (std::size_t i = 0; i < samples; ++i) {
                    std::size_t ch = i % state->channels;
                    auto [frequency, amplitude] = state->sines[ch];
                    state->buffer[i] = amplitude * static_cast<float>(std::sin(state->phase[ch]));
                    state->phase[ch] += 2.0 * std::numbers::pi * frequency / state->rate;
                }
                engine::write_samples(state->buffer, block, state->format);
            },
            [](std::string_view) {});
    }
};

void expect_sine(const std::vector<float>& got, double rate, double frequency, double amplitude) {
    EXPECT_NEAR(support::rms(got), amplitude / std::sqrt(2.0), amplitude * 0.05);
    EXPECT_NEAR(support::zero_crossing_frequency(got, rate), frequency, frequency * 0.02);
}

TEST_F(VirtualDevices, ListsTheTestDevicesWithTheirChannelCounts) {
    auto [outputs, inputs] = engine::list_devices();
    auto channels_of = [](const std::vector<engine::DeviceInfo>& list, const std::string& id) -> int {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == id; });
        return it == list.end() ? -1 : it->channels;
    };
    EXPECT_EQ(channels_of(outputs, OUT4), 4);
    EXPECT_EQ(channels_of(outputs, OUT2), 2);
    EXPECT_EQ(channels_of(outputs, "ALSA:quenzo_out1"), 1);
    EXPECT_EQ(channels_of(outputs, IN2), -1);
    EXPECT_EQ(channels_of(inputs, IN2), 2);
    EXPECT_EQ(channels_of(inputs, OUT4), -1);
    EXPECT_EQ(channels_of(outputs, "ALSA:default"), 2);
    EXPECT_EQ(channels_of(inputs, "ALSA:default"), 2);

    auto out4 = engine::find(OUT4);
    ASSERT_TRUE(out4);
    EXPECT_EQ(engine::device_name(*out4), "quenzo_out4");
    auto rate = out4->default_output_rate();
    ASSERT_TRUE(rate);
    EXPECT_EQ(*rate, probe_->rate());
    auto ranges = out4->configs(platform::Direction::Output);
    ASSERT_TRUE(ranges);
    auto picked = engine::pick(*ranges, *rate);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (platform::StreamConfig{4, probe_->rate(), platform::SampleFormat::F32}));
    // The JACK server only runs at its own rate.
    EXPECT_FALSE(engine::pick(*ranges, probe_->rate() == 48000 ? 44100 : 48000));

    auto def = platform::portaudio_host().default_output();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->id().text(), "ALSA:default");
    EXPECT_FALSE(engine::find("ALSA:quenzo_gone"));
}

TEST_F(VirtualDevices, OutputOnChannels3And4ReachesThoseJackPorts) {
    auto device = engine::find(OUT4);
    ASSERT_TRUE(device);
    for (auto format : {platform::SampleFormat::F32, platform::SampleFormat::I32, platform::SampleFormat::I16}) {
        SCOPED_TRACE(platform::format_name(format));
        platform::StreamConfig config{4, probe_->rate(), format};
        auto stream = SineWriter::build(*device, config, {{0, 0.0f}, {0, 0.0f}, {1000.0, 0.5f}, {500.0, 0.25f}});
        ASSERT_TRUE(stream) << stream.error();
        ASSERT_TRUE((*stream)->start());
        auto got = record();
        EXPECT_LT(support::rms(got[0]), 1e-4);
        EXPECT_LT(support::rms(got[1]), 1e-4);
        expect_sine(got[2], probe_->rate(), 1000.0, 0.5);
        expect_sine(got[3], probe_->rate(), 500.0, 0.25);
        EXPECT_EQ((*stream)->underflows(), 0u);
    }
}

TEST_F(VirtualDevices, ListingAgainWhileAStreamRunsLeavesItPlaying) {
    auto device = engine::find(OUT4);
    ASSERT_TRUE(device);
    auto config = engine::pick(device->configs(platform::Direction::Output).value(), probe_->rate());
    ASSERT_TRUE(config);
    auto stream = SineWriter::build(*device, *config, {{440.0, 0.5f}});
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->start());
    auto [outputs, inputs] = engine::list_devices();
    EXPECT_FALSE(outputs.empty());
    EXPECT_TRUE(engine::find(OUT2));
    expect_sine(record()[0], probe_->rate(), 440.0, 0.5);
    stream->reset();
    // With no stream left the list is made afresh, and devices still open.
    auto [again, _] = engine::list_devices();
    EXPECT_EQ(again.size(), outputs.size());
    auto replay = SineWriter::build(*engine::find(OUT4), *config, {{440.0, 0.5f}});
    ASSERT_TRUE(replay);
    ASSERT_TRUE((*replay)->start());
    expect_sine(record()[0], probe_->rate(), 440.0, 0.5);
}

TEST_F(VirtualDevices, InputStreamFillsTheRingWithWhatJackFeeds) {
    probe_->feed_sine(0, 700.0f, 0.5f);
    probe_->feed_sine(1, 300.0f, 0.25f);
    auto device = engine::find(IN2);
    ASSERT_TRUE(device);
    auto [producer, consumer] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
    auto stream = engine::open_input(*device, probe_->rate(), 0, true, std::move(producer));
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    // The stream's JACK ports appear once it runs; other test processes may also
    // have clients on the capture ports for a moment. Follow until the feed is heard.
    bool heard = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; !heard && std::chrono::steady_clock::now() < deadline;) {
        probe_->follow_capture();
        std::this_thread::sleep_for(20ms);
        while (consumer.queued() >= 2) {
            heard = heard || std::abs(*consumer.pop()) > 0.1f;
            consumer.pop();
        }
    }
    ASSERT_TRUE(heard) << "the fed sine never reached the input stream";
    std::this_thread::sleep_for(50ms);
    consumer.discard(consumer.queued());
    // A tenth of a second of what comes in from now, later on a busy machine.
    const std::size_t tenth = 2 * static_cast<std::size_t>(probe_->rate() / 10);
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         consumer.queued() < tenth && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    std::vector<float> left, right;
    while (consumer.queued() >= 2) {
        left.push_back(*consumer.pop());
        right.push_back(*consumer.pop());
    }
    ASSERT_GT(left.size(), 2000u);
    expect_sine(left, probe_->rate(), 700.0, 0.5);
    expect_sine(right, probe_->rate(), 300.0, 0.25);
}

// Stands in for the render on the headphone ring: an 800 Hz sine, L at 0.4 and
// R at −0.2, keeping about 3000 samples queued.
class CueFeeder {
public:
    CueFeeder(platform::RingProducer producer, double rate)
        : thread_([this, producer = std::move(producer), rate]() mutable {
              double phase = 0.0;
              const double step = 2.0 * std::numbers::pi * 800.0 / rate;
              while (!stop_.load()) {
                  while (engine::DEVICE_RING_SAMPLES - producer.empty_slots() < 3000) {
                      float s = static_cast<float>(std::sin(phase));
                      producer.push(0.4f * s);
                      producer.push(-0.2f * s);
                      phase += step;
                  }
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~CueFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(VirtualDevices, HeadphoneStreamPlaysTheRingOnTheSecondDevice) {
    auto device = engine::find(OUT2);  // routed to playback 3-4
    ASSERT_TRUE(device);
    auto [producer, consumer] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
    auto opened = engine::open_cue(*device, probe_->rate(), 0, std::move(consumer));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->second, 0u);
    CueFeeder feeder(std::move(producer), probe_->rate());
    ASSERT_TRUE(opened->first->start());
    auto got = record();
    EXPECT_LT(support::rms(got[0]), 1e-4);
    expect_sine(got[2], probe_->rate(), 800.0, 0.4);
    expect_sine(got[3], probe_->rate(), 800.0, 0.2);
}

TEST_F(VirtualDevices, MonoHeadphoneDeviceGetsTheSum) {
    auto device = engine::find("ALSA:quenzo_out1");  // routed to playback 3
    ASSERT_TRUE(device);
    auto [producer, consumer] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
    auto opened = engine::open_cue(*device, probe_->rate(), 1, std::move(consumer));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->second, 0u);
    CueFeeder feeder(std::move(producer), probe_->rate());
    ASSERT_TRUE(opened->first->start());
    auto got = record();
    expect_sine(got[2], probe_->rate(), 800.0, 0.1);  // (0.4 − 0.2) / 2
    EXPECT_LT(support::rms(got[3]), 1e-4);
}

TEST_F(VirtualDevices, PlanOpensHeadphonesAndInputOnTheTestDevices) {
    engine::AudioConfig config;
    config.output = OUT4;
    config.output_pair = 1;
    config.cue = OUT2;
    config.input = IN2;
    config.input_stereo = true;
    auto plan = engine::plan_devices(platform::portaudio_host(), config);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->output, (platform::StreamConfig{4, probe_->rate(), platform::SampleFormat::F32}));
    EXPECT_EQ(plan->out_channel(), 2u);
    EXPECT_TRUE(plan->warnings.empty()) << plan->warnings.front();
    EXPECT_EQ(engine::status_line(engine::device_name(*plan->master), plan->pair, plan->cue_text, plan->input_text,
                                  plan->rate, plan->warnings),
              fmt::format("quenzo_out4 3-4 · casque : quenzo_out2 1-2 · entrée : quenzo_in2 1-2 · {} Hz",
                          probe_->rate()));
    ASSERT_TRUE(std::holds_alternative<engine::OtherDeviceCue>(plan->cue));
    ASSERT_TRUE(plan->input);
    EXPECT_TRUE(std::get<engine::OtherDeviceCue>(plan->cue).stream->start());
    EXPECT_TRUE(plan->input->stream->start());

    // The same pair for master and headphones on the 4-channel device is refused.
    config.cue = "";
    config.cue_pair = 1;
    config.input.reset();
    plan = engine::plan_devices(platform::portaudio_host(), config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->warnings, std::vector<std::string>{"casque : choisis une autre paire de canaux que le master"});
}

TEST_F(VirtualDevices, LateBlocksOfARunningStreamAreReportedThroughItsErrorCallback) {
    auto device = engine::find(OUT2);
    ASSERT_TRUE(device) << "no device " << OUT2;
    struct Reports {
        std::mutex mutex;
        std::vector<std::string> texts;
    };
    auto reports = std::make_shared<Reports>();
    auto blocks = std::make_shared<std::atomic<int>>(0);
    platform::StreamConfig config{2, probe_->rate(), platform::SampleFormat::F32};
    auto stream = device->build_output(
        config,
        [blocks](void* block, std::size_t samples) {
            std::fill_n(static_cast<float*>(block), samples, 0.0f);
            // One stall far longer than the device's whole buffer, after it runs.
            if (blocks->fetch_add(1) == 40) std::this_thread::sleep_for(400ms);
        },
        [reports](std::string_view text) {
            std::lock_guard lock(reports->mutex);
            reports->texts.emplace_back(text);
        });
    ASSERT_TRUE(stream) << stream.error();
    auto started = (*stream)->start();
    ASSERT_TRUE(started) << started.error();
    bool reported = false;
    for (int i = 0; i < 40 && !reported; ++i) {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(reports->mutex);
        reported = !reports->texts.empty();
    }
    ASSERT_GT((*stream)->underflows(), 0u) << "the stall was not seen as late blocks";
    ASSERT_TRUE(reported);
    std::lock_guard lock(reports->mutex);
    EXPECT_NE(reports->texts.front().find("en retard"), std::string::npos) << reports->texts.front();
}

// Whether a thread of this process may put itself under FIFO scheduling.
bool may_use_fifo() {
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

// Takes CAP_SYS_NICE out of the calling thread's effective set (threads it creates
// inherit that), so that real-time scheduling is refused as for a user without it.
void give_up_sys_nice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

// The scheduling policy the device's callback thread runs under, once it runs.
int callback_policy(const std::string& id) {
    auto device = engine::find(id);
    EXPECT_TRUE(device) << "no device " << id;
    if (!device) return -1;
    auto policy = std::make_shared<std::atomic<int>>(-1);
    platform::StreamConfig config{2, 44100, platform::SampleFormat::F32};
    auto stream = device->build_output(
        config,
        [policy](void* block, std::size_t samples) {
            std::fill_n(static_cast<float*>(block), samples, 0.0f);
            policy->store(sched_getscheduler(0));
        },
        [](std::string_view) {});
    EXPECT_TRUE(stream) << stream.error();
    if (!stream) return -1;
    auto started = (*stream)->start();
    EXPECT_TRUE(started) << started.error();
    for (auto deadline = std::chrono::steady_clock::now() + 20s; policy->load() < 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    return policy->load();
}

// A DJ's output must not wait behind the interface or a track being analysed: the
// callback thread runs under FIFO scheduling where the system allows it, and plays at
// normal priority where it does not.
TEST_F(VirtualDevices, OutputCallbackRunsAtRealTimePriorityWhereAllowed) {
    const bool allowed = may_use_fifo();
    EXPECT_EQ(callback_policy(OUT2), allowed ? SCHED_FIFO : SCHED_OTHER);
    if (!allowed) return;
    int refused = -1;
    std::thread without_rights([&] {
        give_up_sys_nice();
        testing::internal::CaptureStderr();
        refused = callback_policy(OUT2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    });
    without_rights.join();
    EXPECT_EQ(refused, SCHED_OTHER);
}

// On a busy machine PortAudio may give up starting a stream (it waits one second for its callback
// thread to start the device), leaving the stream neither running nor stopped. Dropping that stream
// must not stop it: PortAudio would join and cancel its ended callback thread by a handle that the
// next stream's callback thread has taken over, waiting for that thread for ever.
TEST_F(VirtualDevices, AStreamWhoseStartTimedOutIsDroppedWithoutStoppingTheNextOne) {
    auto device = engine::find(OUT4);
    ASSERT_TRUE(device);
    auto config = engine::pick(device->configs(platform::Direction::Output).value(), probe_->rate());
    ASSERT_TRUE(config);
    auto late = SineWriter::build(*device, *config, {{440.0, 0.5f}});
    ASSERT_TRUE(late) << late.error();
    {
        support::SlowDeviceStart busy(1500ms);
        auto started = (*late)->start();
        ASSERT_FALSE(started) << "PortAudio waited for the device's start";
        EXPECT_EQ(started.error(), "le périphérique son n'a pas démarré à temps (machine trop occupée)");
    }
    EXPECT_FALSE((*late)->start()) << "a stream left half-started is not started again";

    auto next = SineWriter::build(*device, *config, {{440.0, 0.5f}});
    ASSERT_TRUE(next) << next.error();
    ASSERT_TRUE((*next)->start());
    std::atomic<bool> dropped{false};
    std::thread dropping([&] {
        late->reset();
        dropped = true;
    });
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !dropped && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    if (!dropped) {
        // The device layer stays locked by the stuck call: no other test could run in this process.
        ADD_FAILURE() << "dropping the stream whose start timed out waits for the next stream's callback thread";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    dropping.join();
    expect_sine(record()[0], probe_->rate(), 440.0, 0.5);
}

TEST(StreamTrouble, ReportTexts) {
    struct Case {
        platform::Direction direction;
        std::uint64_t blocks;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {platform::Direction::Output, 0, std::nullopt},
        {platform::Direction::Output, 1, "1 bloc en retard"},
        {platform::Direction::Output, 3, "3 blocs en retard"},
        {platform::Direction::Input, 0, std::nullopt},
        {platform::Direction::Input, 1, "1 bloc perdu"},
        {platform::Direction::Input, 12, "12 blocs perdus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        EXPECT_EQ(platform::trouble_text(c.direction, c.blocks), c.text);
    }
}

TEST(PortAudioHost, ListingPrintsNothingOnStandardError) {
    support::SoundTestLock lock;  // listing opens every device
    testing::internal::CaptureStderr();
    auto [outputs, inputs] = engine::list_devices();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
