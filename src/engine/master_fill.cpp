#include "engine/master_fill.h"

#include <algorithm>
#include <mutex>

namespace engine {

void master_fill(SharedMixer& shared, std::span<float> buffer, std::size_t channels) {
    std::unique_lock lock(shared.lock, std::try_to_lock);
    if (!lock.owns_lock() || shared.unusable.load(std::memory_order_relaxed)) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    try {
        shared.mixer.render(buffer, channels);
    } catch (...) {
        // Only a failed buffer growth can land here; the Mixer may be half-updated.
        shared.unusable.store(true, std::memory_order_relaxed);
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    }
}

}  // namespace engine
