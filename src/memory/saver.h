#pragma once
// Writes the analysis memory on a thread of its own, so that no frame waits for the disk. The
// saver keeps its own copy of the memory: a save hands over only what changed since the previous
// one (Memory::hand_over), so its cost never grows with the memory; saves that come while one is
// being written are merged into one write of everything handed over. A failed write is kept for
// the frame to say.
//
// Thread contract: save(), idle(), failure(), end() and the destructor on the main thread; the
// copy and the writes on the saver's own thread, started at the first save. save() never waits
// for a write: the lock it takes is held by the saver thread only to take what is waiting, never
// while writing.

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "memory/memory.h"

namespace memory {

// How the saver's copy reaches the disk: write() unless a test says otherwise. Called on the
// saver's thread. Return: nothing, or why the file could not be written, in French.
using WriteContents = std::function<std::expected<void, std::string>(const std::filesystem::path&, const Contents&)>;

class Saver {
public:
    explicit Saver(WriteContents write = memory::write);
    // end(), then waits for the thread: the last change is on the disk.
    ~Saver();
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    // Hands over to be written what `memory` changed since its previous hand-over (nothing
    // without a path) and returns. One memory at a time: handing over another one (or the same
    // after it was replaced by a copy or a newly opened one) starts the saver's copy again.
    // Pre: end() has not been called.
    void save(Memory& memory);

    // Called on the saver's thread after each failed write, outside its lock (the window's
    // repaint, so that the failure is said without waiting for input). Before the first save.
    void on_failure(std::function<void()> wake);

    // Why the last write failed, once: absent when it succeeded, or when this failure (and those
    // that followed it without a write succeeding between) was already given.
    std::optional<std::string> failure();

    // Whether everything handed over has been written.
    bool idle() const;

    // Waits until everything handed over has been written: for the end of the program and for
    // tests, never in a frame.
    void wait_idle() const;

    // Asks the thread to end once everything handed over is written, and returns at once.
    void end();

private:
    void run();
    // Brings the copy up to `handed` and writes it. Saver thread (or the caller's, when no thread
    // could be started).
    void write_copy(HandOver handed);

    WriteContents write_;
    std::function<void()> wake_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::optional<HandOver> waiting_;
    bool writing_ = false;
    bool ending_ = false;
    std::optional<std::string> failed_;  // why the last write failed
    bool failure_given_ = false;         // failure() gave `failed_` already
    bool copy_lost_ = false;             // the copy is gone: the next save hands everything over
    // The saver's own copy of the memory: on the saver's thread only.
    std::optional<Contents> copy_;
    std::thread thread_;
};

}  // namespace memory
