// The fsync() of the benchmark program: the system's own, later by the delay a SlowDisk sets.

#include "slow_disk.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<long> delay_ms{0};
std::atomic<long> calls{0};

}  // namespace

namespace bench_support {

SlowDisk::SlowDisk(std::chrono::milliseconds per_fsync) { delay_ms.store(per_fsync.count()); }

SlowDisk::~SlowDisk() { delay_ms.store(0); }

long fsync_count() { return calls.load(); }

}  // namespace bench_support

extern "C" int fsync(int fd) {
    calls.fetch_add(1);
    if (const long delay = delay_ms.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    using Fsync = int (*)(int);
    static const auto system_fsync = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return system_fsync(fd);
}
