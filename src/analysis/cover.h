// Embedded cover pictures of audio files: the picture search, and the cover job that decodes one
// beside a track's audio on a thread of its own, within a bound of processor time and of waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/image/image.h"
#include "platform/media/media_reader.h"

namespace analysis {

// The most pictures of one file that are tried as its cover, in order: a crafted file may carry
// thousands, each of which would cost a decode.
inline constexpr std::size_t MAX_COVER_CANDIDATES = 8;

// Processor time that one cover's decoding may take before it is given up: a 3000 x 3000 JPEG costs
// some tens of milliseconds, an 8000 x 8000 PNG about a second.
inline constexpr std::chrono::milliseconds COVER_WORK{2000};

// The first of the first MAX_COVER_CANDIDATES pictures that decodes (platform::decode_picture: JPEG,
// PNG, GIF or BMP told by their bytes, within the pixel and memory budget), in the order: pictures
// of the whole file, then each track's pictures; scaled to fit size x size (enlarged when smaller),
// RGBA with straight alpha. Blocking, on the calling thread.
// Return: absent when there is no metadata or no picture decodes.
std::optional<platform::Image> cover_of(const std::optional<platform::MetadataRevision>& metadata,
                                            std::uint32_t size);

// A cover decoding on a thread of its own, over copies of the candidate pictures, so that whoever
// started it may stop waiting and leave it to finish alone (its memory is freed then). Dropping the
// job abandons it.
class CoverJob {
public:
    // Starts the job; nothing runs when there is no picture, when no thread can be had, or when
    // too many abandoned jobs still run (the cover is then absent).
    CoverJob(const std::optional<platform::MetadataRevision>& metadata, std::uint32_t size);
    CoverJob(const CoverJob&) = delete;
    CoverJob& operator=(const CoverJob&) = delete;
    ~CoverJob();

    // Waits for the cover until it is decoded, the job has spent COVER_WORK of processor time, or
    // `deadline`. Return: the cover; absent when there is none or the job was given up.
    std::optional<platform::Image> take(std::chrono::steady_clock::time_point deadline);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The cover of a file without decoding any audio, waiting for it at most `wait`. Every failure
// gives absent. Blocking (reads the file): worker threads only.
std::optional<platform::Image> read_cover(const std::filesystem::path& path, std::uint32_t size,
                                              std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace analysis
