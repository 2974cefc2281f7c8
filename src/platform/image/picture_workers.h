// Quenzo's side of cover decoding: a few picture worker processes (picture_service.h), started with
// posix_spawn from the executable beside the running program, kept warm and reused, fed the
// pictures' bytes over a pipe. A worker is bounded in memory by its own address-space limit and in
// processor time by the caller's budget: past it, or when its caller stops, or when it crashes, it
// is killed, reaped and another is started in its place. When every worker is busy, a decode waits
// for one in turn. SIGPIPE never reaches the program from these pipes. Any thread but the audio
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "platform/image/image.h"

namespace platform {

// Workers decoding at once at most: the two decks and the browser each have one.
inline constexpr std::size_t MAX_PICTURE_WORKERS = 3;

// What became of the pictures given to the workers.
enum class PictureOutcome {
    Decoded,    // a thumbnail
    NoPicture,  // none of them decodes within the bounds: bad bytes, a bound passed, a worker crashed
    Stopped,    // the caller stopped waiting first
    NoWorker,   // no worker could be started (its executable missing, no process to be had)
};

// One picture to decode: its bytes, or a zlib stream that inflates to `skip` bytes of its tag's
// own and then the picture, `inflated` bytes in all by the tag's word (0: not compressed).
struct PictureBytes {
    std::span<const std::uint8_t> bytes;
    std::uint64_t inflated = 0;
    std::uint64_t skip = 0;
};

struct PictureResult {
    PictureOutcome outcome = PictureOutcome::NoPicture;
    std::optional<Image> image;  // with Decoded only
    // Processor time the workers spent on these pictures; at least the budget when a picture
    // took all of it (NoPicture).
    std::chrono::nanoseconds cpu{0};
};

// What the workers of one pool have cost, ended ones (as the kernel reaped them) and living ones.
struct WorkerUsage {
    std::chrono::nanoseconds cpu{0};  // processor time of all of them
    std::size_t peak_bytes = 0;       // the largest peak resident memory of one of them
    std::size_t peak_total = 0;       // their peaks added up: at least what they held at once
    std::size_t started = 0;          // workers started
    std::size_t requests = 0;         // pictures sent
};

class PictureWorkers {
public:
    // Workers run `executable`; at most `most` at once. Starts none yet.
    explicit PictureWorkers(std::filesystem::path executable, std::size_t most = MAX_PICTURE_WORKERS);
    PictureWorkers(const PictureWorkers&) = delete;
    PictureWorkers& operator=(const PictureWorkers&) = delete;
    // Ends every idle worker and reaps it. Pre: no decode is under way.
    ~PictureWorkers();

    // The program's pool, over the worker beside the running program; never destroyed (a decode
    // may run on a detached thread at exit). The program's exit ends its living workers
    // (end_all); a program that ends otherwise (killed) closes their input, which ends them too.
    static PictureWorkers& shared();

    // The worker executable in the running program's folder (/proc/self/exe).
    static std::filesystem::path beside_program();

    // Starts one worker ahead when none is idle and there is room, so that the next decode costs no
    // process start. Blocking for the start (a few milliseconds).
    void warm();

    // Decodes the first of `pictures` that decodes, in order, to fit box × box (decode_picture),
    // each in a worker, all within `work` of the workers' processor time. Checks `stop` every
    // few tens of milliseconds, waiting for a worker included. Blocking.
    PictureResult decode(std::span<const std::span<const std::uint8_t>> pictures, std::uint32_t box,
                         std::chrono::nanoseconds work, const std::atomic<bool>& stop);
    // The same, compressed pictures among them: a compressed one is inflated in its worker, within
    // MAX_INFLATED_PICTURE, before it is decoded.
    PictureResult decode(std::span<const PictureBytes> pictures, std::uint32_t box, std::chrono::nanoseconds work,
                         const std::atomic<bool>& stop);

    // Ends the idle workers and reaps them, so that usage() counts them as ended.
    void end_idle();

    // Kills every living worker, busy ones included, and starts none any more: their decodes end
    // with no picture (NoWorker for those still to start). For the program's exit; never blocks
    // for long (it reaps nobody).
    void end_all();

    [[nodiscard]] WorkerUsage usage() const;
    // Decodes holding a worker now, a killed worker's replacement still starting included.
    [[nodiscard]] std::size_t busy() const;

private:
    struct Worker;
    enum class Exchange { Answered, Unreached, Crashed, OverBound, Stopped };

    // Return: a worker for the caller alone, waiting in turn for one; null when `stop` came first
    // (`stopped` set) or none could be started.
    std::unique_ptr<Worker> acquire(const std::atomic<bool>& stop, bool& stopped);
    std::unique_ptr<Worker> spawn();
    void give_back(std::unique_ptr<Worker> worker);
    void discard(std::unique_ptr<Worker> worker);
    // Counts what a reaped worker cost: its processor time from `usage`, its peak resident memory
    // as last seen alive (`seen_peak`), or from `usage` when that is 0. Pre: mutex_ held.
    void ended(const rusage& usage, std::size_t seen_peak);
    // Waits for `worker`, whose end has been asked, to end; counts its processor time and
    // `seen_peak` as its peak, and one worker fewer running. Blocks until the worker has exited.
    void reap(const Worker& worker, std::size_t seen_peak);
    Exchange exchange(Worker& worker, const PictureBytes& picture, std::uint32_t box,
                      std::chrono::nanoseconds budget, const std::atomic<bool>& stop, std::optional<Image>& image,
                      bool& retire);

    const std::filesystem::path executable_;
    const std::size_t most_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Worker>> idle_;
    std::size_t running_ = 0;  // started and not yet reaped, idle ones included
    std::size_t busy_ = 0;
    std::uint64_t next_ticket_ = 0;
    std::deque<std::uint64_t> queue_;  // tickets of the decodes waiting for a worker, in order
    std::vector<pid_t> living_;        // every worker started and not yet reaped
    bool ended_ = false;               // end_all was called: no worker starts any more
    std::chrono::nanoseconds ended_cpu_{0};
    std::size_t ended_peak_ = 0;
    std::size_t ended_peak_total_ = 0;
    std::size_t started_ = 0;
    std::size_t requests_ = 0;
};

}  // namespace platform
