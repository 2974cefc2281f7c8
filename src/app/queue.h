#pragma once
// The running simple playback ("Lecture simple"): a list of library tracks played one after
// another on alternating decks, with an optional crossfade between them. Plain data held in
// App::queue; main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// A crossfade under way.
struct QueueFade {
    std::chrono::steady_clock::time_point start;  // when it began
    float from = 0.0f;                            // the crossfader at its start
    float to = 0.0f;                              // target: 0.0 = A, 1.0 = B
};

// The current track as the tick watches it for its end. For a moment after a track lands on the
// current deck, the render has not played a block of it yet and still shows the previous track's
// position, which must not be taken for the end of the new one.
struct QueueWatch {
    std::size_t deck = 0;
    std::uint64_t load = 0;                       // the deck's load generation
    std::chrono::steady_clock::time_point since;  // when the tick first saw that load's track
    bool heard = false;                           // the render has shown the track: its end counts
};

struct Queue {
    std::string name;                  // the list's name, shown in the queue bar
    std::vector<std::size_t> items;    // indices into the library's tracks, each with a local file
    std::optional<QueueFade> fade;     // absent: no crossfade under way
    std::size_t pos = 0;               // index in `items` of the current track
    std::size_t deck = 0;              // the deck playing the current track; the next is preloaded
                                       // on the other one
    bool paused = false;               // paused by the list's play / pause
    std::optional<QueueWatch> watch;   // set and kept by the tick
};

}  // namespace app
