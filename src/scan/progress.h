// The shared counters of a running folder scan: the scan's workers count the files they have
// handled, the main thread reads both counters every frame to draw the progress bar. Lock-free;
// any thread.
#pragma once

#include <atomic>
#include <cstddef>

namespace scan {

struct Progress {
    std::atomic<std::size_t> done{0};   // files handled so far (cache hit or tags read)
    std::atomic<std::size_t> total{0};  // audio files the walk found; 0 until the walk is over
};

}  // namespace scan
