// Drag-and-drop payload of a library row dragged onto a deck. The browser starts such a
// drag only for a track that has a local file; the deck drop zone consumes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace library {

struct TrackDrag {
    std::size_t track = 0;                   // index into Library::tracks
    std::uint64_t library_generation = 0;    // App::library_generation when the drag started: a
                                             // drop after another library arrived is refused
};

}  // namespace library
