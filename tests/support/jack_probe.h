// A JACK client for the sound tests: records what reaches the JACK server's
// playback ports (through the server's monitor ports) and feeds sines into what
// its capture ports feed. Connects to the server named by JACK_DEFAULT_SERVER.
//
// Only one probe runs at a time on a server, across processes (a file lock), so
// tests sharing the virtual devices never hear each other.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <jack/jack.h>

namespace support {

// Held while a test uses the virtual sound devices: one such test at a time per
// JACK server, across processes (a file lock).
class SoundTestLock {
public:
    SoundTestLock();
    ~SoundTestLock();
    SoundTestLock(const SoundTestLock&) = delete;
    SoundTestLock& operator=(const SoundTestLock&) = delete;

private:
    int fd_ = -1;
};

class JackProbe {
public:
    static constexpr std::size_t PLAYBACK_PORTS = 4;
    static constexpr std::size_t CAPTURE_PORTS = 2;
    using Recording = std::array<std::vector<float>, PLAYBACK_PORTS>;

    // The probe, able to record up to `seconds` at once, or why no JACK server can be reached.
    static std::expected<std::unique_ptr<JackProbe>, std::string> open(double seconds = 4);
    ~JackProbe();
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;

    std::uint32_t rate() const { return rate_; }

    // Sine on capture port `port` (0-based): what reads system:capture_{port+1}
    // also gets it once `follow_capture` connected it.
    void feed_sine(std::size_t port, float frequency, float amplitude);
    // Connects the feed ports to every port that the system capture ports feed.
    // Return: how many connections were added.
    int follow_capture();

    // Records the next `frames` frames reaching system:playback_1..4. None on timeout.
    std::optional<Recording> record(std::size_t frames, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    JackProbe() = default;
    static int process(jack_nframes_t frames, void* self);

    SoundTestLock lock_;
    jack_client_t* client_ = nullptr;
    std::uint32_t rate_ = 0;
    std::array<jack_port_t*, PLAYBACK_PORTS> in_{};
    std::array<jack_port_t*, PLAYBACK_PORTS> playback_{};  // the server's ports we listen to
    std::array<jack_port_t*, CAPTURE_PORTS> out_{};
    std::array<std::atomic<float>, CAPTURE_PORTS> frequency_{};
    std::array<std::atomic<float>, CAPTURE_PORTS> amplitude_{};
    std::array<double, CAPTURE_PORTS> phase_{};
    Recording recording_;
    std::atomic<std::size_t> target_{0};
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> armed_{false};
};

// Root mean square of `samples` (0 for none).
double rms(std::span<const float> samples);
// Sine frequency estimated from upward zero crossings.
double zero_crossing_frequency(std::span<const float> samples, double rate);

// True when the sound tests must run (scripts/test started a JACK server):
// a missing server is then a failure, not a skip.
bool jack_required();

}  // namespace support
