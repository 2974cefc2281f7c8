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
// artist, genre and tempo replaced by the last tag of each, the track number from the first number
// of an "n/m" form, the year from the first recording or release date whose first four bytes are
// a signed decimal number. Other kinds of entries (a named pipe, a device) are never read, so a
// pipe with a silent writer cannot hold the scan.
library::Track read_tags(const std::filesystem::path& path);

// The modification time (symbolic links followed) in whole seconds since the Unix epoch; 0 when it
// cannot be read or lies before the epoch.
std::uint64_t mtime(const std::filesystem::path& path);

}  // namespace scan
