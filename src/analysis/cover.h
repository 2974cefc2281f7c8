// Embedded cover pictures of audio files: the picture search, and the cover job that decodes one
// beside a track's audio, in Quenzo's picture workers (platform/image/picture_workers.h), within a
// bound of processor time and of waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/image/image.h"
#include "platform/media/media_reader.h"

namespace analysis {

// The most pictures of one file that are tried as its cover, in order: a crafted file may carry
// thousands, each of which would cost a decode.
inline constexpr std::size_t MAX_COVER_CANDIDATES = 8;

// Processor time that one cover's decoding may take in the workers before it is ended: a 3000 x
// 3000 JPEG costs some tens of milliseconds, an 8000 x 8000 PNG about a second.
inline constexpr std::chrono::milliseconds COVER_WORK{2000};

// What looking for a file's cover came to.
struct CoverRead {
    std::optional<platform::Image> image;
    // True when the answer is the file's own: a picture, or none usable (no picture, none that
    // decodes within the bounds, a file that does not open). False when the search was given up
    // for want of time or of a worker, which says nothing of the file.
    bool settled = true;
};

// The first of the first MAX_COVER_CANDIDATES pictures that decodes (platform::decode_picture: JPEG,
// PNG, GIF or BMP told by their bytes, within the pixel and memory budget), in the order: pictures
// of the whole file, then each track's pictures, then the compressed ones that the reader kept from
// FFmpeg (inflated in the worker); scaled to fit size x size (enlarged when smaller),
// RGBA with straight alpha. Blocking, on the calling thread, while a worker decodes (COVER_WORK at
// most, after any wait for a free worker).
// Return: absent when there is no metadata, no picture decodes, or no worker could be started.
std::optional<platform::Image> cover_of(const std::optional<platform::MetadataRevision>& metadata,
                                            std::uint32_t size);

// A cover decoding beside its caller, over copies of the candidate pictures, on a thread of its own
// that waits for a worker. Whoever started it waits for it with `take`, at most until a deadline,
// or looks whether it has ended with `ended_by`, which leaves it at work; a job given up or dropped
// is ended at once (its worker is killed and replaced).
//
// A job for a file counts against that file's cover budget, COVER_WORK of processor time for as
// long as the program runs: a job ended before its end (given up, dropped) leaves the next one of
// the same file only what it did not spend, and a file whose jobs have spent it all has no cover,
// without any decoding, until the program ends. A cover that decodes, or pictures that fail
// within the budget, give the file its whole budget again.
class CoverJob {
public:
    // Starts the job; nothing runs when there is no picture, no thread can be had, or `file` has
    // spent its cover budget.
    CoverJob(const std::optional<platform::MetadataRevision>& metadata, std::uint32_t size,
             const std::optional<std::filesystem::path>& file = std::nullopt);
    CoverJob(const CoverJob&) = delete;
    CoverJob& operator=(const CoverJob&) = delete;
    ~CoverJob();

    // Waits for the cover until it is decoded, the job has spent its processor time, or
    // `deadline`, which ends the job (and waits a moment for its worker to stop, so that what it
    // spent is counted before a next job of the file starts). Once only. Return: the cover, or
    // why there is none.
    CoverRead wait(std::chrono::steady_clock::time_point deadline);
    // wait's picture.
    std::optional<platform::Image> take(std::chrono::steady_clock::time_point deadline) { return wait(deadline).image; }

    // Waits for the job's end at most until `deadline` (now: not at all), leaving it at work past
    // it. Return: the job's read once it has ended (only once; absent afterwards), absent while it
    // is still at work.
    std::optional<CoverRead> ended_by(std::chrono::steady_clock::time_point deadline);

    // Calls `notify` once, on the job's thread as it ends, or at once when it has ended already
    // (or never started). Once only; for a repaint request.
    void when_ended(std::function<void()> notify);

    struct State;

private:
    std::shared_ptr<State> state_;
    bool not_started_ = false;  // there were pictures, but no thread or memory for the job
    bool taken_ = false;        // its read was handed out
};

// Starts a picture worker ahead, so that the next cover costs no process start. Blocking for the
// start (a few milliseconds): worker threads.
void warm_cover_decoders();

// The cover of a file without decoding any audio, waiting for it at most `wait`. Blocking (reads
// the file): worker threads only.
CoverRead find_cover(const std::filesystem::path& path, std::uint32_t size,
                     std::chrono::milliseconds wait = std::chrono::seconds(5));

// find_cover's picture; every failure gives absent.
std::optional<platform::Image> read_cover(const std::filesystem::path& path, std::uint32_t size,
                                              std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace analysis
