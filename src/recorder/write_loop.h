// The writer thread's body: empties the recorder ring, converts to the file's rate
// and hands the blocks to the file writer until the engine lets go of the ring.
//
// Thread contract: runs on its own thread, never on the audio thread; never makes
// the producer wait (the producer only ever sees a ring with or without room).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "platform/channels/spsc_ring.h"
#include "recorder/buffered_writer.h"
#include "recorder/file_keeper.h"
#include "recorder/format.h"
#include "recorder/mp3_sink.h"

namespace recorder {

// How long the writer sleeps when the ring gives no whole frame.
inline constexpr std::chrono::milliseconds WRITER_IDLE_SLEEP{15};

// Lets the stopping side bound the wait for the producer: once the deadline has
// passed, a producer still held counts as gone (the engine stopped calling the
// render, so it will never let go). No deadline at first.
class WriterStop {
public:
    void give_up_at(std::chrono::steady_clock::time_point deadline) {
        deadline_ns_.store(deadline.time_since_epoch().count(), std::memory_order_release);
    }
    bool passed() const {
        return std::chrono::steady_clock::now().time_since_epoch().count() >=
               deadline_ns_.load(std::memory_order_acquire);
    }

private:
    std::atomic<std::chrono::steady_clock::rep> deadline_ns_{std::numeric_limits<std::chrono::steady_clock::rep>::max()};
};

// Why a recording ended before it was stopped.
enum class StopCause : std::uint8_t {
    DiskFull,    // no room left: a full disk, a quota or a file-size limit
    WriteError,  // any other write error
};

// What a recording left on disk.
struct Kept {
    // Where the mix is: the file as created, where its folder was renamed to, or the copy
    // that brought it back when its folder went away. Empty when the writer was given no place.
    std::filesystem::path path;
    bool rescued = false;  // the file's folder went away while recording: `path` is the copy
    // A write error ended the recording early; the file holds the audio that reached
    // the disk before it, and is readable.
    struct Stop {
        StopCause cause;
        std::string message;  // "écriture : {}" with the system's text
        double seconds;       // audio the file holds
    };
    std::optional<Stop> stopped;
    bool moved = false;         // the file or its folder was renamed or moved while recording: `path` is where it went
    double lost_seconds = 0;    // audio the render could not hand over (the ring was full), at the engine rate
};

// Pre: `file` is the open, empty recording file, readable too (the writer reads it back
// to keep it, see FileKeeper); engine_rate > 0. `place`: where the file was created, so
// that it can be followed or brought back when its folder goes away; nullptr for no watch.
// Post: the file is closed; a file left without any audio by a write error is removed (with a
// place). Return: what the file holds, or the French message that ended the recording when
// nothing of it could be kept ("MP3 : ...", "écriture : ...").
std::expected<Kept, std::string> write_loop(platform::UniqueFd file, platform::RingConsumer ring, Format format,
                                            std::uint32_t engine_rate, const WriterStop* stop = nullptr,
                                            const LameApi& lame = system_lame(), const FilePlace* place = nullptr);

}  // namespace recorder
