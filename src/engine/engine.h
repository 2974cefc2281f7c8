// The main thread's handle on the audio engine: it sends commands, reads the published
// deck state and levels, drains the tracks the render hands back, and shares the Mixer
// with the master output callback.
//
// Thread contract: main thread only (not on the audio thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/cmd.h"
#include "engine/deck_shared.h"
#include "engine/mixer.h"
#include "platform/channel.h"

namespace engine {

struct Engine {
    platform::Sender<Cmd> commands;
    std::shared_ptr<SharedDecks> decks;
    std::shared_ptr<LevelCell> master_level;
    std::shared_ptr<LevelCell> input_level;
    std::string status;
    // The applied device configuration (`config`) sits here with the device layer.
    platform::Receiver<TrackRef> retired;
    std::shared_ptr<SharedMixer> mixer;
    // The running device streams (`streams`) sit here with the device layer; they are
    // declared after `mixer` so that dropping the engine stops them first.
    std::size_t channels = 2;
    std::uint32_t rate = 44100;

    // Both channels, the published cells (all 0 / false) and the Mixer with its initial
    // settings; no device is opened. Commands sent from now on stay queued until a
    // render drains them. Allocates: not on the audio thread.
    static Engine create();

    // Queues `cmd` for the render. When the Mixer is gone the command is dropped at once,
    // releasing what it carries on this thread. Main thread, never blocks.
    void send(Cmd cmd) const;
};

}  // namespace engine
