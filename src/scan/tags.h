// What a folder scan knows of one audio file: its tags and duration, read through the decoder,
// and its modification time. Any thread (the scan's workers call these in parallel).
#pragma once

#include <cstdint>
#include <filesystem>

#include "library/track.h"

namespace scan {

// Never fails. The title starts as the file's name without its extension (UTF-8, ill-formed bytes
// replaced, canonical composition), `path` is `path`, the rest empty; then, when the file opens as
// a regular file and the decoder recognises it: the duration of its default audio track
// (truncated to whole milliseconds; 0 when unknown) and its tags — title, artist, album, album
// artist, genre and tempo replaced by the last tag of each (a tempo only by one of whole beats
// within 1..library::MAX_STATED_BPM, as the scan cache keeps it), the track number from the first
// number of an "n/m" form, the year from the first recording or release date whose first four
// bytes are a signed decimal number. An MP3 file's ID3v1 tag gives each of those its ID3v2 tag
// lacks (platform::id3v1_behind_id3v2). Tag text is read by platform::utf8_or_windows1252, each
// control character U+0001..U+001F shown as a space (as the scan cache keeps text). Other
// kinds of entries (a named pipe, a device) are never read, so a pipe with a silent writer cannot
// hold the scan.
// A file whose header and tags cost more than platform::HEADER_WORK of processor time is given up:
// it keeps what a file without tags gets.
library::Track read_tags(const std::filesystem::path& path);

// What read_tags gives, and whether it gave the file up for costing too much work (a damaged or
// crafted file; a scan does not remember such a file, so that the next one tries it again).
struct TagRead {
    library::Track track;
    bool given_up = false;
};
TagRead read_tags_within_budget(const std::filesystem::path& path);

// The modification time (symbolic links followed) in whole seconds since the Unix epoch; 0 when it
// cannot be read or lies before the epoch.
std::uint64_t mtime(const std::filesystem::path& path);

}  // namespace scan
