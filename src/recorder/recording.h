// One running recording: the file, its writer thread and the ring the engine fills.
//
// Thread contract: start() and finish() run on the main thread, never on the audio
// thread. The engine holds the ring's producer and the lost-frame counter from
// Cmd::AttachRecorder to Cmd::DetachRecorder; the writer thread is the only consumer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "platform/channels/spsc_ring.h"
#include "recorder/format.h"
#include "recorder/write_loop.h"

namespace recorder {

// How long finish() waits for the engine to let go of the ring before the writer
// stops on its own (for an output device that stopped calling the render).
inline constexpr std::chrono::milliseconds DETACH_WAIT{1000};

struct Started;

struct Recording {
    std::filesystem::path path;                              // the file being written
    std::chrono::steady_clock::time_point started;           // for the elapsed time shown
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;     // frames lost on a full ring
    std::future<std::expected<Kept, std::string>> writer;    // the writer thread's result
    std::shared_ptr<WriterStop> writer_stop;                 // bounds the wait for the engine
    std::uint32_t engine_rate = 0;                           // the rate of the lost-frame counter
    std::shared_ptr<RescueStatus> rescue;                    // a file that could not be brought back
    bool stopping = false;                                   // stop() has set the writer's deadline

    Recording() = default;
    Recording(Recording&&) noexcept = default;
    // A recording replaced or dropped without finish() is finished the same way
    // (blocking, bounded by DETACH_WAIT), its result ignored.
    Recording& operator=(Recording&& other) noexcept;
    ~Recording();

    // Creates `folder` (and its parents) and a new file named from the local time;
    // starts the writer thread, which follows the file when the folder is renamed and brings
    // it back (to `folder` made again, else to default_dir()) when the folder goes away while
    // recording, telling `rescue` when it cannot; `copy` copies it then. The ring holds 8 x
    // engine_rate samples.
    // Pre: engine_rate > 0.
    // Return: the recording, the ring's producer and the lost-frame counter for the
    // engine, or "dossier d'enregistrement : {}" / "fichier : {}" with the system's text.
    static std::expected<Started, std::string> start(const std::filesystem::path& folder, Format format,
                                                     std::uint32_t engine_rate, CopyRange copy = copy_range);

    // Starts the end without waiting: from now on the writer waits at most `detach_wait` for the
    // engine to let go of the ring, then writes the rest and finishes the file. Once is enough.
    void stop(std::chrono::milliseconds detach_wait = DETACH_WAIT);

    // Whether the writer thread has ended (so that finish() returns at once), waiting for it at
    // most `wait`. A recording without a writer counts as ended.
    bool ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

    // stop() unless done already, then waits for the writer thread: it ends once the engine has let go of the ring
    // (or `detach_wait` has passed without that) and the rest of the ring is
    // written, or on a write error. Return: what the file holds and where it is, with the
    // audio lost to a full ring, or the writer's message when nothing could be kept, or "le fil
    // d'écriture s'est arrêté" when the thread failed.
    std::expected<Kept, std::string> finish(std::chrono::milliseconds detach_wait = DETACH_WAIT) &&;
};

struct Started {
    Recording recording;
    platform::RingProducer producer;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
};

}  // namespace recorder
