// The ID3v2 frames and MP4 movie atoms that FFmpeg would inflate in our process, found in the
// file's bytes as the reader hands them over and kept from it. FFmpeg inflates every frame flagged compressed (ID3v2.3
// and 2.4 alike) into a buffer of the length the frame declares, whatever its stored size, wherever
// it reads an ID3 tag: at the start of any file, in a WAV's or an AIFF's chunk, between the frames
// of raw AAC. A frame that declares far more than it stores is marked encrypted in the bytes FFmpeg
// gets, which makes it skip the frame; a compressed picture so kept is read apart, for the picture
// workers to inflate and decode (picture_workers.h). Frames that inflate to about what they store
// (a compressed title, a compressed JPEG) are left to FFmpeg. A compressed MP4 movie atom is
// declared to FFmpeg no larger than MAX_MOVIE_INFLATED. One reader's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <sys/types.h>

namespace platform {

// The most one compressed frame may declare beyond what it stores and still be inflated by FFmpeg:
// four times its stored bytes, plus 64 bytes for the smallest frames. Zlib rarely packs a real tag's
// text or a picture to a quarter; a crafted frame declares a thousand times what it stores.
inline constexpr std::uint32_t INFLATION_FACTOR = 4;
inline constexpr std::uint32_t INFLATION_SLACK = 64;

// The most a compressed MP4 movie atom ("cmov", as QuickTime once wrote them) is inflated to by
// FFmpeg: what it declares beyond is not given, and a movie atom that inflates to more is not read.
// A real one of a two-hour track inflates to a few megabytes.
inline constexpr std::uint32_t MAX_MOVIE_INFLATED = std::uint32_t{16} << 20;

// A compressed picture frame kept from FFmpeg: where its stored bytes lie in the file.
struct HeldPicture {
    off_t at = 0;                // its first stored byte past the data length indicator
    std::uint32_t stored = 0;    // bytes stored, unsynchronised when `unsynchronised`
    std::uint32_t declared = 0;  // what the frame says they inflate to
    bool unsynchronised = false;
};

// A held picture read apart: its zlib stream, which inflates to the APIC frame's own header
// (`skip` bytes: text encoding, MIME type, picture type, description) and then the picture.
struct DeflatedPicture {
    std::vector<std::uint8_t> bytes;
    std::uint64_t skip = 0;
    std::uint64_t declared = 0;
};

// The most pictures held per file: the cover search tries no more.
inline constexpr std::size_t MAX_HELD_PICTURES = 8;

class TagGuard {
public:
    // Looks at `size` bytes just read from `fd` at the file offset `at`, before FFmpeg gets them:
    // walks each ID3v2 tag whose header starts among them as FFmpeg will walk it (reading further
    // from `fd` as it needs), marks the frames that inflate too much and the length of a compressed
    // movie atom past MAX_MOVIE_INFLATED, and applies every mark that falls within `bytes`. `spent` is asked now and then during long walks.
    // Return: false when `spent` said to stop, or when the file holds more such frames or more tag
    // frames in all than any real file has (then `bytes` may hold unmarked frames and must not
    // reach FFmpeg).
    bool guard(int fd, off_t at, std::uint8_t* bytes, std::size_t size, const std::function<bool()>& spent);

    // The pictures held back, in the order found; MAX_HELD_PICTURES at most.
    const std::vector<HeldPicture>& pictures() const { return pictures_; }

private:
    struct View;
    bool walk(View& view, off_t tag, const std::function<bool()>& spent);
    bool bound_movie(View& view, off_t type);

    std::map<off_t, std::uint8_t> marks_;  // file offset → the byte FFmpeg reads there instead
    std::uint64_t steps_ = 0;              // tag headers and frames walked
    std::vector<HeldPicture> pictures_;
};

// Reads a held picture from `fd`: its stored bytes, synchronised again when they were not, and the
// length of its APIC header, found by inflating the stream's first 64 KB.
// Return: absent when it cannot be read, its header is longer, or what follows is no picture of the
// formats covers use (platform::picture_format).
std::optional<DeflatedPicture> read_held_picture(int fd, const HeldPicture& held);

}  // namespace platform
