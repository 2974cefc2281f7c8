/*
 * Makes a sample ring whose producer and consumer ends share one state, freed once both ends
 * release it.
 */
#include "platform/channels/spsc_ring.h"

namespace platform {

std::pair<RingProducer, RingConsumer> spsc_ring(std::size_t capacity) {
    auto state = std::make_shared<detail::RingState>(capacity);
    return {RingProducer(state), RingConsumer(state)};
}

}  // namespace platform
