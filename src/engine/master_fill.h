// The master output stream's fill step: one render of the shared Mixer, or silence.
//
// Thread contract: audio thread, lock-free: the mixer lock is only tried, never waited for.
#pragma once

#include <cstddef>
#include <span>

#include "engine/mixer.h"

namespace engine {

// Renders one block of `channels`-channel frames into `buffer` when the mixer lock is
// free and the mixer usable; silence otherwise (the main thread holds the lock while
// it reconfigures). A render that fails while holding the lock marks the mixer
// unusable: silence from then on.
void master_fill(SharedMixer& shared, std::span<float> buffer, std::size_t channels);

}  // namespace engine
