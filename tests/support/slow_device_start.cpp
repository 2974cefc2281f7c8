/*
 * Makes the next PortAudio thread sleep before it starts, by wrapping pthread_create. A
 * SlowDeviceStart arms a one-shot delay and clears it when it goes. While the delay is armed, a
 * thread whose start function lies in libportaudio gets the delay, and its start function and
 * argument, in a heap block. It runs through run_held, which sleeps and then calls the real start
 * function. Every other thread goes straight to the system's pthread_create.
 */
#include "support/slow_device_start.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Milliseconds the next PortAudio thread waits; 0: none.
std::atomic<long> next_delay_ms{0};

// Handed from pthread_create to run_held: the thread's real start function, its argument and the
// delay it must wait first.
struct Held {
    void* (*start)(void*);
    void* arg;
    long delay_ms;
};

void* run_held(void* data) {
    // Copied before the delete, so the heap block made in pthread_create is freed as soon as the
    // thread runs.
    const Held held = *static_cast<Held*>(data);
    delete static_cast<Held*>(data);
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    std::this_thread::sleep_for(std::chrono::milliseconds(held.delay_ms));
    // Restores the caller's cancel state before the real start function runs, so that function
    // sees the state it would have had.
    pthread_setcancelstate(state, &state);
    return held.start(held.arg);
}

bool in_portaudio(void* (*start)(void*)) {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(start), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libportaudio") != nullptr;
}

}  // namespace

namespace support {

SlowDeviceStart::SlowDeviceStart(std::chrono::milliseconds delay) { next_delay_ms.store(delay.count()); }

SlowDeviceStart::~SlowDeviceStart() { next_delay_ms.store(0); }

}  // namespace support

// Ahead of the system's pthread_create in the symbol lookup; every other thread starts as usual.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT skips this definition and finds the next one in lookup order, the system's, so
    // calling it cannot recurse.
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (next_delay_ms.load() > 0 && in_portaudio(start)) {
        // exchange both reads and clears the delay, so only one thread ever claims it, even when
        // two PortAudio threads start at once.
        if (const long ms = next_delay_ms.exchange(0); ms > 0) {
            auto* held = new Held{start, arg, ms};
            const int result = create(thread, attr, &run_held, held);
            // On failure run_held never runs, so the block is freed here instead.
            if (result != 0) delete held;
            return result;
        }
    }
    return create(thread, attr, start, arg);
}
