// The picture worker processes: starting, feeding, watching, killing and reaping them.
#include "platform/image/picture_workers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/desktop/file_actions.h"
#include "platform/files/unique_fd.h"
#include "platform/image/picture_service.h"

extern char** environ;

namespace platform {

namespace {

// How often a decode looks at its stop flag and at its worker's processor time.
constexpr int LOOK_EVERY_MS = 20;

// Blocks SIGPIPE on the calling thread while it lives, so that a write to a worker that died fails
// with EPIPE instead of ending the program, and takes back the signals that came meanwhile.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        ok_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_) == 0;
    }
    ~SigpipeBlocked() {
        if (!ok_) return;
        const timespec none{};
        while (::sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    sigset_t pipe_{};
    sigset_t before_{};
    bool ok_ = false;
};

std::optional<std::chrono::nanoseconds> cpu_of(clockid_t clock) {
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return std::nullopt;
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::chrono::nanoseconds cpu_of(const rusage& usage) {
    const auto time = [](const timeval& tv) { return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

// The peak resident memory of a living process, bytes; 0 when /proc does not say.
std::size_t peak_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return static_cast<std::size_t>(std::atoll(line.c_str() + 6)) * 1024;
    }
    return 0;
}

bool set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The owner of a posix_spawnattr_t.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The child starts with no signal blocked and every signal at its default action, whatever the
    // starting thread blocks or the program ignores.
    bool default_signals() {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        return ok_ && ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

}  // namespace

struct PictureWorkers::Worker {
    pid_t pid = -1;
    UniqueFd to;    // its standard input
    UniqueFd from;  // its standard output
    clockid_t clock{};
    bool has_clock = false;

    std::optional<std::chrono::nanoseconds> cpu() const { return has_clock ? cpu_of(clock) : std::nullopt; }
};

PictureWorkers::PictureWorkers(std::filesystem::path executable, std::size_t most)
    : executable_(std::move(executable)), most_(std::max<std::size_t>(most, 1)) {}

PictureWorkers::~PictureWorkers() { end_idle(); }

PictureWorkers& PictureWorkers::shared() {
    static PictureWorkers* const pool = [] {
        auto* made = new PictureWorkers(beside_program());
        // A decode under way at exit runs on a thread that dies with the program: its worker
        // would decode on alone.
        std::atexit([] { shared().end_all(); });
        return made;
    }();
    return *pool;
}

std::filesystem::path PictureWorkers::beside_program() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return program.parent_path() / PICTURE_WORKER_NAME;
}

std::unique_ptr<PictureWorkers::Worker> PictureWorkers::spawn() {
    if (executable_.empty()) return nullptr;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
    UniqueFd in_read(in[0]), in_write(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
    UniqueFd out_read(out[0]), out_write(out[1]);

    // Our ends only: the worker's own ends stay blocking.
    if (!set_nonblocking(in_write.get()) || !set_nonblocking(out_read.get())) return nullptr;

    // Its input and output are the pipes, its error output ours; nothing else of ours is open in it.
    desktop::FileActions actions;
    SpawnAttributes attributes;
    if (!actions.dup(in_read.get(), 0) || !actions.dup(out_write.get(), 1) || !actions.close_from(3) ||
        !attributes.default_signals())
        return nullptr;
    std::string name = PICTURE_WORKER_NAME;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = -1;
    {
        // Under the lock, so that end_all either sees this worker among the living or keeps it
        // from starting.
        std::lock_guard lock(mutex_);
        if (ended_) return nullptr;
        if (::posix_spawn(&pid, executable_.c_str(), actions.get(), attributes.get(), argv, environ) != 0)
            return nullptr;
        living_.push_back(pid);
        ++started_;
    }

    auto worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->to = std::move(in_write);
    worker->from = std::move(out_read);
    worker->has_clock = ::clock_getcpuclockid(pid, &worker->clock) == 0;
    return worker;
}

void PictureWorkers::warm() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty() || running_ >= most_) return;
        ++running_;
    }
    auto worker = spawn();
    std::lock_guard lock(mutex_);
    if (worker) {
        idle_.push_back(std::move(worker));
    } else {
        --running_;
    }
    changed_.notify_all();
}

std::unique_ptr<PictureWorkers::Worker> PictureWorkers::acquire(const std::atomic<bool>& stop, bool& stopped) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    for (;;) {
        if (stop.load()) {
            queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
            changed_.notify_all();
            stopped = true;
            return nullptr;
        }
        if (queue_.front() == ticket) {
            if (!idle_.empty()) {
                auto worker = std::move(idle_.back());
                idle_.pop_back();
                queue_.pop_front();
                ++busy_;
                changed_.notify_all();
                return worker;
            }
            if (running_ < most_) {
                ++running_;
                ++busy_;
                queue_.pop_front();
                changed_.notify_all();
                lock.unlock();
                auto worker = spawn();
                if (!worker) {
                    lock.lock();
                    --running_;
                    --busy_;
                    changed_.notify_all();
                }
                return worker;
            }
        }
        changed_.wait_for(lock, std::chrono::milliseconds(LOOK_EVERY_MS));
    }
}

void PictureWorkers::give_back(std::unique_ptr<Worker> worker) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(worker));
    --busy_;
    changed_.notify_all();
}

void PictureWorkers::ended(const rusage& usage, std::size_t seen_peak) {
    const auto peak = seen_peak != 0 ? seen_peak : static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    ended_cpu_ += cpu_of(usage);
    ended_peak_ = std::max(ended_peak_, peak);
    ended_peak_total_ += peak;
}

void PictureWorkers::discard(std::unique_ptr<Worker> worker) {
    // Its peak as its own memory holds it, read while it lives: a spawned child's ru_maxrss also
    // counts this program's peak, whose memory it borrowed until its exec.
    const std::size_t seen = peak_of(worker->pid);
    ::kill(worker->pid, SIGKILL);
    (void)worker->to.close();
    (void)worker->from.close();
    reap(*worker, seen);
    // Its place is taken at once, so that the next cover finds a worker ready; the caller counts
    // as busy until then.
    warm();
    std::lock_guard lock(mutex_);
    --busy_;
    changed_.notify_all();
}

void PictureWorkers::end_idle() {
    std::vector<std::unique_ptr<Worker>> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(idle_);
    }
    for (auto& worker : ending) {
        const std::size_t seen = peak_of(worker->pid);
        // The end of its input ends it.
        (void)worker->to.close();
        reap(*worker, seen);
    }
}

void PictureWorkers::end_all() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // None of them is reaped yet (reap takes them out of living_ before reaping, under the lock):
    // each pid is still that worker's.
    for (const pid_t pid : living_) ::kill(pid, SIGKILL);
    changed_.notify_all();
}

void PictureWorkers::reap(const Worker& worker, std::size_t seen_peak) {
    // Waits for its end without reaping it, so that its pid stays its own until it leaves living_.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(worker.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    rusage usage{};
    int status = 0;
    std::lock_guard lock(mutex_);
    pid_t reaped = 0;
    do {
        reaped = ::wait4(worker.pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == worker.pid) ended(usage, seen_peak);
    std::erase(living_, worker.pid);
    --running_;
    changed_.notify_all();
}

WorkerUsage PictureWorkers::usage() const {
    std::lock_guard lock(mutex_);
    WorkerUsage out{ended_cpu_, ended_peak_, ended_peak_total_, started_, requests_};
    for (const pid_t pid : living_) {
        clockid_t clock{};
        if (::clock_getcpuclockid(pid, &clock) == 0) {
            if (const auto cpu = cpu_of(clock)) out.cpu += *cpu;
        }
        const std::size_t peak = peak_of(pid);
        out.peak_bytes = std::max(out.peak_bytes, peak);
        out.peak_total += peak;
    }
    return out;
}

std::size_t PictureWorkers::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

PictureWorkers::Exchange PictureWorkers::exchange(Worker& worker, const PictureBytes& picture,
                                                  std::uint32_t box, std::chrono::nanoseconds budget,
                                                  const std::atomic<bool>& stop, std::optional<Image>& image,
                                                  bool& retire) {
    const auto start = worker.cpu();
    // Absent while the exchange may go on; otherwise how it ends.
    const auto judge = [&]() -> std::optional<Exchange> {
        if (stop.load()) return Exchange::Stopped;
        const auto now = worker.cpu();
        if (start && now && *now - *start > budget) return Exchange::OverBound;
        return std::nullopt;
    };
    // Moves `size` bytes to or from the worker, looking at the stop and the bound between moves.
    const auto move_bytes = [&](bool out, void* data, std::size_t size, bool first) -> std::optional<Exchange> {
        auto* at = static_cast<std::uint8_t*>(data);
        bool moved = false;
        while (size > 0) {
            const int fd = out ? worker.to.get() : worker.from.get();
            const ssize_t n = out ? ::write(fd, at, size) : ::read(fd, at, size);
            if (n > 0) {
                at += n;
                size -= static_cast<std::size_t>(n);
                moved = true;
                continue;
            }
            if (n == 0) return Exchange::Crashed;  // its output ended
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return out && first && !moved ? Exchange::Unreached : Exchange::Crashed;
            pollfd watch{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0};
            (void)::poll(&watch, 1, LOOK_EVERY_MS);
            if (const auto end = judge()) return end;
        }
        return std::nullopt;
    };

    const std::span<const std::uint8_t> bytes = picture.bytes;
    RequestHeader request;
    request.box = box;
    request.size = bytes.size();
    request.inflated = picture.inflated;
    request.skip = picture.skip;
    if (const auto end = move_bytes(true, &request, sizeof request, true)) return *end;
    if (const auto end = move_bytes(true, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), false)) return *end;
    AnswerHeader answer;
    if (const auto end = move_bytes(false, &answer, sizeof answer, false)) return *end;
    if (answer.magic != ANSWER_MAGIC) return Exchange::Crashed;
    retire = (answer.flags & ANSWER_RETIRE) != 0;
    if (!(answer.flags & ANSWER_PICTURE)) return Exchange::Answered;
    if (answer.width == 0 || answer.height == 0 || answer.width > box || answer.height > box) return Exchange::Crashed;
    Image thumbnail;
    thumbnail.width = answer.width;
    thumbnail.height = answer.height;
    thumbnail.rgba.resize(std::size_t{answer.width} * answer.height * 4);
    if (const auto end = move_bytes(false, thumbnail.rgba.data(), thumbnail.rgba.size(), false)) return *end;
    image = std::move(thumbnail);
    return Exchange::Answered;
}

PictureResult PictureWorkers::decode(std::span<const std::span<const std::uint8_t>> pictures, std::uint32_t box,
                                     std::chrono::nanoseconds work, const std::atomic<bool>& stop) {
    std::vector<PictureBytes> plain;
    plain.reserve(pictures.size());
    for (const auto bytes : pictures) plain.push_back(PictureBytes{bytes});
    return decode(std::span<const PictureBytes>(plain), box, work, stop);
}

PictureResult PictureWorkers::decode(std::span<const PictureBytes> pictures, std::uint32_t box,
                                     std::chrono::nanoseconds work, const std::atomic<bool>& stop) {
    SigpipeBlocked quiet;
    std::chrono::nanoseconds spent{0};
    for (const PictureBytes& bytes : pictures) {
        if (bytes.bytes.size() > MAX_REQUEST_BYTES) continue;
        // A worker that ended while idle is found so at the first write: another is taken once.
        for (int attempt = 0;; ++attempt) {
            bool stopped = false;
            auto worker = acquire(stop, stopped);
            if (stopped) return {PictureOutcome::Stopped, std::nullopt, spent};
            if (!worker) return {PictureOutcome::NoWorker, std::nullopt, spent};
            {
                std::lock_guard lock(mutex_);
                ++requests_;
            }
            const auto before = worker->cpu();
            std::optional<Image> image;
            bool retire = false;
            const Exchange end = exchange(*worker, bytes, box, work - spent, stop, image, retire);
            if (const auto after = worker->cpu(); before && after) spent += *after - *before;
            switch (end) {
            case Exchange::Answered:
                if (retire) {
                    discard(std::move(worker));
                } else {
                    give_back(std::move(worker));
                }
                if (image) return {PictureOutcome::Decoded, std::move(image), spent};
                break;
            case Exchange::Unreached:
                discard(std::move(worker));
                if (attempt == 0) continue;
                break;
            case Exchange::Crashed:
                discard(std::move(worker));
                break;
            case Exchange::OverBound:
                discard(std::move(worker));
                return {PictureOutcome::NoPicture, std::nullopt, std::max(spent, work)};
            case Exchange::Stopped:
                discard(std::move(worker));
                return {PictureOutcome::Stopped, std::nullopt, spent};
            }
            break;
        }
        if (spent >= work) break;
    }
    return {PictureOutcome::NoPicture, std::nullopt, spent};
}

}  // namespace platform
