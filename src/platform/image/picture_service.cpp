// The picture worker's loop: its limits, reading requests, answering thumbnails.
#include "platform/image/picture_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/image/inflate.h"

extern "C" {
#include <libavutil/log.h>
}

namespace platform {

namespace {

// Growth of the worker's address space over a request, past which it ends after answering: a
// decoder that leaked would otherwise shrink what the next pictures may use.
constexpr std::size_t LEAK_MARGIN = std::size_t{32} << 20;

// The worker's address space now, bytes; absent when /proc does not say.
std::optional<std::size_t> address_space() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmSize:", 0) == 0) return static_cast<std::size_t>(std::atoll(line.c_str() + 7)) * 1024;
    }
    return std::nullopt;
}

bool read_all(int fd, void* to, std::size_t size) {
    auto* at = static_cast<std::uint8_t*>(to);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n > 0) {
            at += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool write_all(int fd, const void* from, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n > 0) {
            at += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Arms (or with zero, disarms) the process's own processor-time stop: SIGPROF, whose default
// action ends the process.
void own_bound(std::chrono::seconds bound) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(bound.count());
    ::setitimer(ITIMER_PROF, &timer, nullptr);
}

// Stack of the thread that watches the input: it only waits.
constexpr std::size_t WATCHER_STACK = 64 * 1024;

// Ends the process as soon as nobody can write to `in` any more (its writer closed it or ended,
// however it ended), whatever the loop is doing: a picture under way is of no use to anybody then.
void* watch_input(void* in) {
    pollfd watch{static_cast<int>(reinterpret_cast<std::intptr_t>(in)), 0, 0};
    for (;;) {
        const int n = ::poll(&watch, 1, -1);
        if (n > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL))) ::_exit(0);
        if (n < 0 && errno != EINTR) return nullptr;
    }
}

// Starts watch_input over `in` on a thread of its own. Return: false when no thread can be had.
bool start_watching(int in) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setstacksize(&attributes, WATCHER_STACK);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started =
        ::pthread_create(&thread, &attributes, watch_input, reinterpret_cast<void*>(static_cast<std::intptr_t>(in))) == 0;
    ::pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

int serve_pictures(int in, int out) {
    // Large blocks always come from the system and go back to it when freed, so that a request
    // that took much leaves the address space as it found it.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_ARENA_MAX, 1);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Before the address space is measured: the watcher's stack is part of what the worker holds
    // once started.
    if (!start_watching(in)) return 3;
    const auto start = address_space();
    if (!start) return 3;
    const rlimit memory{*start + WORKER_MEMORY, *start + WORKER_MEMORY};
    if (::setrlimit(RLIMIT_AS, &memory) != 0) return 3;
    // Decoders report what they think of damaged pictures; a cover that does not decode is simply
    // none, and the user's terminal is no place for it.
    av_log_set_level(AV_LOG_QUIET);

    for (;;) {
        RequestHeader request;
        if (!read_all(in, &request, sizeof request)) return 0;
        if (request.magic != REQUEST_MAGIC || request.size > MAX_REQUEST_BYTES) return 2;
        std::optional<Image> image;
        {
            std::vector<std::uint8_t> bytes;
            try {
                bytes.resize(static_cast<std::size_t>(request.size) + PICTURE_PADDING);
            } catch (const std::bad_alloc&) {
                return 4;
            }
            if (!read_all(in, bytes.data(), static_cast<std::size_t>(request.size))) return 2;
            own_bound(WORKER_OWN_BOUND);
            try {
                std::span<const std::uint8_t> picture(bytes.data(), static_cast<std::size_t>(request.size));
                Inflated inflated;
                if (request.inflated > 0) {
                    inflated = inflate_at_most(
                        picture, static_cast<std::size_t>(std::min(request.inflated, MAX_INFLATED_PICTURE)), PICTURE_PADDING);
                    std::vector<std::uint8_t>().swap(bytes);
                    picture = inflated.size > request.skip ? inflated.bytes().subspan(static_cast<std::size_t>(request.skip))
                                                           : std::span<const std::uint8_t>();
                }
                if (!picture.empty()) image = decode_padded_picture(picture, request.box);
            } catch (const std::bad_alloc&) {
                image.reset();
            }
            own_bound(std::chrono::seconds(0));
        }
        AnswerHeader answer;
        if (image && !image->empty()) {
            answer.flags |= ANSWER_PICTURE;
            answer.width = image->width;
            answer.height = image->height;
        }
        const auto now = address_space();
        const bool retire = !now || *now > *start + LEAK_MARGIN;
        if (retire) answer.flags |= ANSWER_RETIRE;
        if (!write_all(out, &answer, sizeof answer)) return 0;
        if ((answer.flags & ANSWER_PICTURE) && !write_all(out, image->rgba.data(), image->rgba.size())) return 0;
        if (retire) return 0;
    }
}

}  // namespace platform
