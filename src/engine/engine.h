// The main thread's handle on the audio engine: it sends commands, reads the published
// deck state and levels, drains the tracks the render hands back, shares the Mixer
// with the master output callback, and owns the running device streams.
//
// Thread contract: main thread only (not on the audio thread).
#pragma once

#include <array>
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

// What the main thread last asked of one deck's play state: how many Cmd::Play and Cmd::Load it has
// sent for the deck, and whether the last of them plays (a Load stops the deck).
struct PlayAsked {
    std::uint64_t sent = 0;
    bool playing = false;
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
    // empty deck). Main thread, lock-free.
    [[nodiscard]] bool playing(std::size_t deck) const;
};

}  // namespace engine
