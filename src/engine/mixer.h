// The whole real-time audio path: `Mixer::render` applies the queued commands, plays
// both decks, mixes them into the master and the headphone cue, adds the input, feeds
// the recorder and the outputs, and publishes the deck state and levels.
//
// Thread contract: the Mixer lives behind the mutex of `SharedMixer`. The master output
// callback only tries that lock and calls `render` while holding it; the main thread
// takes it to change the route or rebuild per-deck processing. Nothing here waits.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "analysis/track_audio.h"
#include "engine/cmd.h"
#include "engine/deck.h"
#include "engine/deck_shared.h"
#include "engine/route.h"
#include "platform/channels/channel.h"
#include "platform/channels/spsc_ring.h"
#include "platform/dsp/stretcher.h"

namespace engine {

using TrackRef = std::shared_ptr<const analysis::TrackAudio>;

// The recorder's end of its ring and its lost-frame counter.
struct RecorderFeed {
    platform::RingProducer ring;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
};

// What the render lets go of: a track replaced by Cmd::Load, a stretcher that
// Cmd::KeyLock brought to a deck that has one, a recorder feed let go (its ring end
// already closed, so the writer sees it gone at once). The render never releases
// them itself: they go back to the main thread over `Mixer::retired`.
using Released = std::variant<std::monostate, TrackRef, std::unique_ptr<platform::Stretcher>, RecorderFeed>;

// Slots of the returned channel. The main thread empties it every frame, and only a
// load, a second stretcher or a recorder change fills a slot, so it never fills up in
// use; when it does, the render applies no further command until a slot is free.
inline constexpr std::size_t RETIRED_SLOTS = 64;

inline constexpr float METER_DECAY = 0.9995f;  // deck, master and input peak meters, per frame
inline constexpr std::size_t BLOCK_RESERVE = 16384;  // samples per scratch / stretch buffer at start

struct Mixer {
    platform::Receiver<Cmd> commands;
    platform::BoundedSender<Released> retired;
    // A command that must hand something back while every slot of `retired` is
    // taken; it is applied first, before any later command, once a slot is free.
    std::optional<Cmd> waiting;
    std::shared_ptr<SharedDecks> shared;
    std::shared_ptr<LevelCell> master_level;
    std::shared_ptr<LevelCell> input_level;
    std::array<Deck, 2> decks;
    std::optional<RecorderFeed> recorder;
    Route route;
    std::array<std::vector<float>, 2> scratch;
    std::array<std::vector<float>, 2> stretched;
    float rate = 44100;
    float crossfader = 0.5f;
    float master = 0.9f;
    float master_meter = 0;
    float cue_mix = 0.5f;
    float cue_volume = 0.8f;
    float input_gain = 1.0f;
    float input_meter = 0;
    bool input_to_master = false;

    // A mixer on these channel ends and cells, with the initial settings and empty
    // buffers with room for BLOCK_RESERVE samples. Allocates: not on the audio thread.
    Mixer(platform::Receiver<Cmd> commands, platform::BoundedSender<Released> retired, std::shared_ptr<SharedDecks> shared,
          std::shared_ptr<LevelCell> master_level, std::shared_ptr<LevelCell> input_level);

    // Fills `out` (interleaved, `channels` per frame) with one block. Called only by the
    // master output callback with the mixer lock held (and by tests and benchmarks in
    // its place). Audio thread, lock-free; allocates only for a block longer than any
    // before. A block that is not whole frames, or 0 channels, gives silence.
    void render(std::span<float> out, std::size_t channels);
    void render(float* out, std::size_t len, std::size_t channels) { render(std::span<float>(out, len), channels); }

    // Applies the queued commands in order, as the first step of `render` does: stops
    // at a command that must hand something back while `retired` has no free slot and
    // keeps it in `waiting`. Audio thread, lock-free, allocation-free.
    void apply_commands();

    // Applies one command as the render does; what it lets go of goes to `retired`
    // (released here only when the main thread's end is gone or, when called outside
    // `apply_commands`, every slot is taken). Audio thread (or under the mixer lock),
    // lock-free.
    void apply(Cmd&& cmd);

    // True when applying `cmd` now would hand something back on `retired`.
    bool hands_back(const Cmd& cmd) const;
};

// The Mixer behind the mutex that the master output callback tries.
struct SharedMixer {
    template <typename... Args>
    explicit SharedMixer(Args&&... args) : mixer(std::forward<Args>(args)...) {}
    std::mutex lock;
    Mixer mixer;
    // Set when a render failed while holding the lock: every later master block is
    // silence and reconfiguring fails. Any thread, lock-free.
    std::atomic<bool> unusable{false};
};

// sign(x) × (0.7 + 0.3 × tanh((|x| − 0.7) / 0.3)) above 0.7 in magnitude; x below.
// Any thread, lock-free.
float soft_clip(float x);

}  // namespace engine
