// The folder-scan cache "cache-dossier.tsv" beside the settings file: the tags of every audio file
// of the last scan, so that an unchanged file (same path, same modification time in whole seconds)
// is not opened again. UTF-8 text, one line per file, twelve TAB-separated fields ended by LF:
// path, modification time, title, artist, album, album artist, genre, year, disc number, track
// number, duration in ms, tempo (absent numbers as empty fields). A path is any byte string, written
// so that it reads back as the same bytes: UTF-8 as it stands, a backslash doubled, TAB, CR and LF
// as \t, \r and \n, each byte that is not part of well-formed UTF-8 as \x and two hex digits.
// Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "library/track.h"

namespace scan {

// One remembered file.
struct CacheEntry {
    std::uint64_t mtime = 0;
    library::Track track;  // search key empty
};

// By cache key (see `cache_key`).
using Cache = std::unordered_map<std::string, CacheEntry>;

// The key of a path in the cache: its text with runs of "/" made one, so that paths equal
// component by component meet.
std::string cache_key(std::string_view path);

// Return: `text` with each TAB, CR and LF replaced by one space.
std::string clean(std::string_view text);

// Reads the cache file's text. Lines are split at LF (a CR before it dropped) and then at every
// TAB; a line without exactly twelve fields, that is not UTF-8, or whose modification time is not
// an unsigned decimal number (an optional "+"), is skipped alone. Empty or unreadable numbers are
// absent (duration: 0). A backslash in a path that starts none of the escapes stands for itself,
// as older caches wrote paths as they stood. A later line for the same path replaces an earlier one.
Cache read_cache(std::string_view text);

// Appends the line of one file, LF included: the path escaped, the texts cleaned.
void append_cache_line(fmt::memory_buffer& out, const library::Track& track, std::uint64_t mtime);

// The cache file's path: "cache-dossier.tsv" in the settings folder; absent without one.
std::optional<std::filesystem::path> default_cache_path();

// Return: the cache read from `path`; empty when it is missing or unreadable.
Cache load_cache(const std::filesystem::path& path);

// Replaces the cache file whole with `text` (config::replace_file: a crash never leaves half a
// cache, and two scans finishing together leave one whole cache), creating its folder first.
// Errors are ignored.
void store_cache(const std::filesystem::path& path, std::string_view text);

}  // namespace scan
