/*
 * Test support for checking what really reaches a JACK server's sound card. A file lock lets test
 * processes that share one server take turns. JackProbe::open registers the probe's ports,
 * activates it and ties each system monitor port to an input. record() then arms the realtime
 * process callback, which fills the preallocated buffers while record() polls the atomic counter.
 * The same callback plays sine tones into outputs that follow_capture() wires to whatever listens
 * to system capture. rms and zero_crossing_frequency measure the recordings.
 */
#include "support/jack_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>


namespace support {

namespace {

// An unset or empty JACK_DEFAULT_SERVER both give "default", so the lock path and error messages
// name the same server either way.
std::string server_name() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

}  // namespace

// Blocks until the exclusive flock is held, so concurrent test processes using one server run one
// at a time; if the file cannot be opened, fd_ stays negative and the test runs without the lock.
SoundTestLock::SoundTestLock() {
    const char* lock_env = std::getenv("QUENZO_TEST_JACK_LOCK");
    std::string path = lock_env && *lock_env ? lock_env : "/tmp/quenzo-jack-probe-" + server_name() + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
}

SoundTestLock::~SoundTestLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

// Only the exact string "1" counts; "true" or "yes" leave JACK optional.
bool jack_required() {
    const char* v = std::getenv("QUENZO_TEST_JACK");
    return v && std::string(v) == "1";
}

// Each early return destroys the probe, and its destructor closes any client already opened.
std::expected<std::unique_ptr<JackProbe>, std::string> JackProbe::open(double seconds) {
    jack_set_error_function([](const char*) {});  // no server: no chatter
    jack_set_info_function([](const char*) {});
    std::unique_ptr<JackProbe> probe(new JackProbe());
    jack_status_t status{};
    probe->client_ = jack_client_open("quenzo_probe", JackNoStartServer, &status);
    if (!probe->client_) return std::unexpected("no JACK server '" + server_name() + "' to connect to");
    probe->rate_ = jack_get_sample_rate(probe->client_);
    // Buffers are sized once here so the callback never allocates: at 48000 Hz and 2.0 s each
    // channel holds 96000 frames, the most record() can return.
    const auto capacity = static_cast<std::size_t>(probe->rate_ * seconds);
    for (auto& channel : probe->recording_) channel.assign(capacity, 0.0f);
    for (std::size_t i = 0; i < PLAYBACK_PORTS; ++i) {
        std::string name = "in_" + std::to_string(i + 1);
        probe->in_[i] = jack_port_register(probe->client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!probe->in_[i]) return std::unexpected("cannot register " + name);
    }
    for (std::size_t i = 0; i < CAPTURE_PORTS; ++i) {
        std::string name = "out_" + std::to_string(i + 1);
        probe->out_[i] = jack_port_register(probe->client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!probe->out_[i]) return std::unexpected("cannot register " + name);
    }
    // The callback has to be installed before activation; system playback ports are looked up only
    // afterwards.
    jack_set_process_callback(probe->client_, &JackProbe::process, probe.get());
    if (jack_activate(probe->client_) != 0) return std::unexpected("cannot activate the JACK probe");
    for (std::size_t i = 0; i < PLAYBACK_PORTS; ++i) {
        std::string playback = "system:playback_" + std::to_string(i + 1);
        probe->playback_[i] = jack_port_by_name(probe->client_, playback.c_str());
        if (!probe->playback_[i]) return std::unexpected("no port " + playback);
        std::string monitor = "system:monitor_" + std::to_string(i + 1);
        if (jack_connect(probe->client_, monitor.c_str(), jack_port_name(probe->in_[i])) != 0)
            return std::unexpected("cannot connect " + monitor + " (server started without monitor ports?)");
    }
    return probe;
}

JackProbe::~JackProbe() {
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

void JackProbe::feed_sine(std::size_t port, float frequency, float amplitude) {
    frequency_[port].store(frequency);
    amplitude_[port].store(amplitude);
}

// For each system capture port, connects the probe's matching output to every port that capture
// port feeds, so a program listening to the sound card hears the probe's sine instead. Ports whose
// names start with the probe's client name and connections already made are skipped, and the count
// of new connections is returned; call again after the program changes its wiring.
int JackProbe::follow_capture() {
    int added = 0;
    for (std::size_t i = 0; i < CAPTURE_PORTS; ++i) {
        std::string system = "system:capture_" + std::to_string(i + 1);
        jack_port_t* port = jack_port_by_name(client_, system.c_str());
        if (!port) continue;
        const char** targets = jack_port_get_all_connections(client_, port);
        if (!targets) continue;
        for (const char** t = targets; *t; ++t) {
            if (std::string(*t).rfind(jack_get_client_name(client_), 0) == 0) continue;
            if (jack_port_connected_to(out_[i], *t)) continue;
            if (jack_connect(client_, jack_port_name(out_[i]), *t) == 0) ++added;
        }
        jack_free(targets);
    }
    return added;
}

std::optional<JackProbe::Recording> JackProbe::record(std::size_t frames, std::chrono::milliseconds timeout) {
    // Requests beyond the buffer capacity are cut to it; zero frames return empty channels at
    // once.
    frames = std::min(frames, recording_[0].size());
    // Disarming first keeps the callback from writing while written_ and target_ are reset; the
    // release store below pairs with its acquire load.
    armed_.store(false);
    written_.store(0);
    target_.store(frames);
    armed_.store(true, std::memory_order_release);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (written_.load(std::memory_order_acquire) < frames) {
        // On timeout the callback is disarmed and nothing partial is returned.
        if (std::chrono::steady_clock::now() > deadline) {
            armed_.store(false);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Recording out;
    for (std::size_t i = 0; i < PLAYBACK_PORTS; ++i)
        out[i].assign(recording_[i].begin(), recording_[i].begin() + static_cast<std::ptrdiff_t>(frames));
    return out;
}

int JackProbe::process(jack_nframes_t frames, void* self_ptr) {
    auto* self = static_cast<JackProbe*>(self_ptr);
    if (self->armed_.load(std::memory_order_acquire)) {
        std::size_t written = self->written_.load(std::memory_order_relaxed);
        std::size_t target = self->target_.load(std::memory_order_relaxed);
        // Only the remaining frames are taken: with a target of 1000, 768 written and 256-frame
        // blocks, n is 232.
        std::size_t n = std::min<std::size_t>(frames, target - written);
        for (std::size_t i = 0; i < PLAYBACK_PORTS; ++i) {
            auto to = self->recording_[i].begin() + static_cast<std::ptrdiff_t>(written);
            // The server refreshes a monitor port only while its playback port has a
            // source: with none, the port holds a stale block, and the truth is silence.
            if (jack_port_connected(self->playback_[i]) == 0) {
                std::fill(to, to + static_cast<std::ptrdiff_t>(n), 0.0f);
                continue;
            }
            auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_[i], frames));
            std::copy(in, in + n, to);
        }
        // Disarming before the release store of written_ means that once record() sees the target
        // reached, no later block overwrites the buffers.
        if (written + n >= target) self->armed_.store(false, std::memory_order_relaxed);
        self->written_.store(written + n, std::memory_order_release);
    }
    for (std::size_t i = 0; i < CAPTURE_PORTS; ++i) {
        auto* out = static_cast<float*>(jack_port_get_buffer(self->out_[i], frames));
        // With 440 Hz at 48000 Hz the phase advances about 0.0576 rad a sample; phase_ carries
        // over between blocks so the tone has no clicks, and a zero amplitude plays silence.
        double step = 2.0 * std::numbers::pi * self->frequency_[i].load(std::memory_order_relaxed) / self->rate_;
        float amplitude = self->amplitude_[i].load(std::memory_order_relaxed);
        for (jack_nframes_t k = 0; k < frames; ++k) {
            out[k] = amplitude * static_cast<float>(std::sin(self->phase_[i]));
            // Wrapping at 2π keeps the phase small, so sin stays precise over long runs.
            self->phase_[i] = std::fmod(self->phase_[i] + step, 2.0 * std::numbers::pi);
        }
    }
    return 0;
}

double rms(std::span<const float> samples) {
    // An empty span yields 0 rather than dividing by zero.
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : samples) sum += double{s} * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Counts upward crossings and divides the whole cycles between the first and last by their
// distance: crossings at 10, 110 and 210 at 48000 Hz give 2 × 48000 / 200 = 480 Hz; fewer than two
// crossings give 0.
double zero_crossing_frequency(std::span<const float> samples, double rate) {
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

}  // namespace support
