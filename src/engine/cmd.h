// One command from the main thread to the audio thread. The render applies every queued
// command, in the order sent, at the start of a callback that holds the mixer.
//
// `deck` is 0 for deck A and 1 for deck B; a per-deck command for another index is
// ignored. Positions and loop points are frames of the loaded track's own rate.
// Large payloads travel as pointers: the track shared, the stretcher owned, the
// recorder ring's producer end moved.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "analysis/track_audio.h"
#include "fx/fx_params.h"
#include "platform/channels/spsc_ring.h"
#include "platform/dsp/stretcher.h"

namespace engine {

// The kinds of Cmd, in their fixed order (see Cmd::Kind).
namespace cmd {

// The deck stops at position 0 with fade 0 and no loop; the track replaces the
// deck's track, whose reference goes back on the returned-track channel.
struct Load {
    std::size_t deck = 0;
    std::shared_ptr<const analysis::TrackAudio> track;
};
// Plays only when a track is loaded.
struct Play {
    std::size_t deck = 0;
    bool playing = false;
};
// `pos` as heard; clamped to the track, key-lock latency added while key lock is on.
struct Seek {
    std::size_t deck = 0;
    double pos = 0;
};
// Speed factor (1 = normal), not clamped; cancels a running glide.
struct Rate {
    std::size_t deck = 0;
    double rate = 1;
};
// Linear ramp of the rate to `target` over `seconds` (at least 0.01 s).
struct Glide {
    std::size_t deck = 0;
    double target = 1;
    float seconds = 0;
};
// Temporary speed offset: playing speed is rate × (1 + bend).
struct Bend {
    std::size_t deck = 0;
    double bend = 0;
};
struct Reverse {
    std::size_t deck = 0;
    bool on = false;
};
// Also resets the bounce direction to forward.
struct PingPong {
    std::size_t deck = 0;
    bool on = false;
};
// The deck's effect settings, replaced whole.
struct Fx {
    std::size_t deck = 0;
    fx::FxParams params;
};
// The deck's effect beat length in seconds, held inside 0.2 .. 1.2.
struct BeatLength {
    std::size_t deck = 0;
    float seconds = 0.5f;
};
// (start, end) stored as sent; a loop only acts while start < end.
struct Loop {
    std::size_t deck = 0;
    std::optional<std::pair<double, double>> range;
};
// Fader 0..1, not clamped; the deck's gain is volume².
struct Volume {
    std::size_t deck = 0;
    float volume = 1;
};
// dB; 0 (GRAVES): 220 Hz low shelf, 1: 1200 Hz peak, 2 (AIGUS): 4500 Hz high shelf.
struct Eq {
    std::size_t deck = 0;
    std::array<float, 3> gains{};
};
// 0 = A .. 1 = B, held inside 0..1.
struct Crossfader {
    float position = 0.5f;
};
// Linear master gain, not clamped.
struct Master {
    float volume = 0.9f;
};
// The recorder's ring and lost-frame counter; a recorder already attached is let go.
struct AttachRecorder {
    platform::RingProducer ring;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
};
struct DetachRecorder {};
// The deck feeds the headphone cue bus.
struct Pfl {
    std::size_t deck = 0;
    bool on = false;
};
// Share of the master in the headphones, held inside 0..1.
struct CueMix {
    float mix = 0.5f;
};
// Linear headphone gain, not clamped.
struct CueVolume {
    float volume = 0.8f;
};
// External input: added to the master or not, linear gain not clamped.
struct Input {
    bool to_master = false;
    float gain = 1;
};
// Graphic EQ: sixteen band gains in dB and its switch.
struct Geq {
    std::size_t deck = 0;
    std::array<float, 16> gains{};
    bool on = true;
};
// Key lock on or off; may bring the deck's stretcher (made on the main thread).
struct KeyLock {
    std::size_t deck = 0;
    bool on = false;
    std::unique_ptr<platform::Stretcher> stretcher;
};

}  // namespace cmd

struct Cmd {
    using Load = cmd::Load;
    using Play = cmd::Play;
    using Seek = cmd::Seek;
    using Rate = cmd::Rate;
    using Glide = cmd::Glide;
    using Bend = cmd::Bend;
    using Reverse = cmd::Reverse;
    using PingPong = cmd::PingPong;
    using Fx = cmd::Fx;
    using BeatLength = cmd::BeatLength;
    using Loop = cmd::Loop;
    using Volume = cmd::Volume;
    using Eq = cmd::Eq;
    using Crossfader = cmd::Crossfader;
    using Master = cmd::Master;
    using AttachRecorder = cmd::AttachRecorder;
    using DetachRecorder = cmd::DetachRecorder;
    using Pfl = cmd::Pfl;
    using CueMix = cmd::CueMix;
    using CueVolume = cmd::CueVolume;
    using Input = cmd::Input;
    using Geq = cmd::Geq;
    using KeyLock = cmd::KeyLock;

    using Kind = std::variant<Load, Play, Seek, Rate, Glide, Bend, Reverse, PingPong, Fx, BeatLength, Loop, Volume,
                              Eq, Crossfader, Master, AttachRecorder, DetachRecorder, Pfl, CueMix, CueVolume, Input,
                              Geq, KeyLock>;

    Cmd() = default;
    template <typename T>
        requires std::constructible_from<Kind, T&&> && (!std::same_as<std::remove_cvref_t<T>, Cmd>)
    Cmd(T&& kind) : kind(std::forward<T>(kind)) {}  // NOLINT: implicit on purpose

    Kind kind;
};

static_assert(std::variant_size_v<Cmd::Kind> == 23);

// True when any number `cmd` carries (a position, rate, bend, time, gain, fader,
// crossfader or effect setting) is NaN or infinite. One such number would poison the
// deck, its filters and delay lines for good, so the interface drops such commands.
// Any thread.
bool carries_non_finite(const Cmd& cmd);

}  // namespace engine
