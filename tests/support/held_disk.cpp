// The fsync() of the test program: the system's own, unless a HeldDisk holds it back.

#include "support/held_disk.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>

namespace {

std::mutex lock;
std::condition_variable changed;
bool held = false;
unsigned arrived = 0;  // fsync() calls that met the held disk

}  // namespace

namespace support {

HeldDisk::HeldDisk() {
    std::lock_guard hold(lock);
    held = true;
    arrived = 0;
}

HeldDisk::~HeldDisk() { release(); }

void HeldDisk::release() {
    {
        std::lock_guard hold(lock);
        held = false;
    }
    changed.notify_all();
}

bool HeldDisk::reached(std::chrono::milliseconds bound) const {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, bound, [] { return arrived > 0; });
}

}  // namespace support

extern "C" int fsync(int fd) {
    {
        std::unique_lock hold(lock);
        if (held) {
            ++arrived;
            changed.notify_all();
            changed.wait(hold, [] { return !held; });
        }
    }
    using Fsync = int (*)(int);
    static const auto system_fsync = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return system_fsync(fd);
}
