// The main thread's handle on the audio engine: it sends commands, reads the published
// deck state and levels, drains the tracks the render hands back, shares the Mixer
// with the master output callback, and owns the running device streams.
//
// Thread contract: main thread only (not on the audio thread).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_config.h"
#include "engine/cmd.h"
#include "engine/deck_shared.h"
#include "engine/mixer.h"
#include "platform/audio/audio_device.h"
#include "platform/channels/channel.h"

namespace engine {

// A render that has not published for this long, nor since a command was sent this long ago, is
// not running (a device that stopped calling, a configuration that failed to apply): what the
// commands ask of a deck no longer stands in for what it publishes.
inline constexpr std::chrono::milliseconds RENDER_GRACE{500};

// What the main thread last asked of one deck's play state: how many Cmd::Play and Cmd::Load it has
// sent for the deck, whether the last of them plays (a Load stops the deck), and when.
struct PlayAsked {
    std::uint64_t sent = 0;
    bool playing = false;
    std::chrono::steady_clock::time_point at{};
};

// What the main thread last asked of one deck's position: how many Cmd::Load and Cmd::Seek it has
// sent for the deck, where the last of them puts it (a Load at the new track's start), and when.
struct PositionAsked {
    std::uint64_t sent = 0;
    double position = 0;
    std::chrono::steady_clock::time_point at{};
};

struct Engine {
    platform::Sender<Cmd> commands;
    std::shared_ptr<SharedDecks> decks;
    std::shared_ptr<LevelCell> master_level;
    std::shared_ptr<LevelCell> input_level;
    std::string status;
    // The configuration applied last, with the master pair really used.
    AudioConfig config;
    // What the render let go of (replaced tracks, a second stretcher, recorder ends):
    // the main thread drains it every frame and releases it.
    platform::BoundedReceiver<Released> retired;
    std::shared_ptr<SharedMixer> mixer;
    // The device streams of the applied configuration (master, headphones, input).
    // Declared after `mixer` so that dropping the engine stops them first.
    std::vector<platform::StreamHandle> streams;
    // The device layer the engine plays on (PortAudio unless started on another).
    platform::AudioHost* host = nullptr;
    std::size_t channels = 2;
    std::uint32_t rate = 44100;
    // Per deck, kept by `send`.
    std::array<PlayAsked, 2> play_asked{};
    std::array<PositionAsked, 2> position_asked{};

    // Both channels, the published cells (all 0 / false) and the Mixer with its initial
    // settings; no device is opened. Commands sent from now on stay queued until a
    // render drains them. Allocates: not on the audio thread.
    static Engine create();

    // A new engine (as `create`) playing on `config`. When `config` fails, the default
    // configuration is tried and the status says why ("{} — réglages son inutilisables :
    // {}"); when both fail, the error is "{first} ; {second}". The host overload plays
    // on that device layer, which must outlive the engine.
    static std::expected<Engine, std::string> start(const AudioConfig& config);
    static std::expected<Engine, std::string> start(platform::AudioHost& host, const AudioConfig& config);

    // Stops every stream, then opens the master device at its default rate with the
    // headphones and input that work (their failures become warnings in `status`),
    // installs the new route (and re-tunes the decks when the rate changed by 0.5 Hz
    // or more) under the mixer lock, and starts the streams. On an error no stream
    // runs and `status`, `config`, `rate` and `channels` are unchanged. The host
    // overload also makes `host` the engine's device layer from now on.
    std::expected<void, std::string> reconfigure(const AudioConfig& config);
    std::expected<void, std::string> reconfigure(platform::AudioHost& host, const AudioConfig& config);

    // Queues `cmd` for the render. When the Mixer is gone the command is dropped at once,
    // releasing what it carries on this thread. Main thread, never blocks.
    void send(Cmd cmd);

    // Whether deck `deck` (0 or 1) plays as the commands sent so far leave it. The render publishes
    // its state a block or more after a command was sent: until it has applied every Cmd::Play and
    // Cmd::Load sent for the deck, the deck plays as the last of them asks; from then on, as the
    // render says (it also stops a deck at the end of its track, and a Play finds no track on an
    // empty deck). The asked state stands in only while a render runs (RENDER_GRACE); without
    // one, the deck is as the render last published it. Main thread, lock-free.
    [[nodiscard]] bool playing(std::size_t deck) const;

    // The position of deck `deck` (0 or 1) as heard, track frames, read as `playing` is: until the
    // render has applied every Cmd::Load and Cmd::Seek sent for the deck, where the last of them
    // puts it (the start of a track that is landing, not the previous track's position); from then
    // on, the render's. Main thread, lock-free.
    [[nodiscard]] double position(std::size_t deck) const;
};

}  // namespace engine
