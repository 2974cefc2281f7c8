// A slow disk for the benchmarks: while a SlowDisk lives, every fsync() of this process takes the
// given time more, as on a disk that another program keeps busy with its writes.
//
// The benchmark program defines fsync itself, ahead of the system's, so that the program's own
// calls reach this definition, which then calls the system's.
#pragma once

#include <chrono>

namespace bench_support {

class SlowDisk {
public:
    explicit SlowDisk(std::chrono::milliseconds per_fsync);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;
};

// How many fsync() calls this process made since it started, on any thread.
long fsync_count();

}  // namespace bench_support
