#pragma once
// Writes the analysis memory on a thread of its own, so that no frame waits for the disk: a save
// hands over a copy of the entries and returns; saves that come while one is being written are
// merged into one write of the latest copy.
//
// Thread contract: save(), idle() and the destructor on the main thread; the writes on the
// saver's own thread, started at the first save. save() never waits for a write: the lock it
// takes is held by the saver thread only to take the waiting copy, never while writing.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "memory/memory.h"

namespace memory {

// How a copy reaches the disk: write() unless a test says otherwise.
using WriteSnapshot = std::function<void(const Snapshot&)>;

class Saver {
public:
    explicit Saver(WriteSnapshot write = memory::write);
    // Writes the copy still waiting, if any, then ends the thread: the last change is on the disk.
    ~Saver();
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    // Hands a copy of `memory` over to be written (nothing without a path) and returns; a copy
    // still waiting is replaced by this newer one.
    void save(const Memory& memory);

    // Whether every copy handed over has been written.
    bool idle() const;

    // Waits until every copy handed over has been written: for the end of the program and for
    // tests, never in a frame.
    void wait_idle() const;

private:
    void run();

    WriteSnapshot write_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::optional<Snapshot> waiting_;
    bool writing_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace memory
