// The music library in memory. Built whole on a loader thread (XML export or folder
// scan), then moved to the main thread and only read from then on. A track is known
// everywhere by its index in `tracks`; a new library invalidates every held index.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "library/playlist.h"
#include "library/track.h"

namespace library {

// Name of playlist 0 for a library read from an XML export.
inline constexpr const char* ALL_MUSIC = "Toute la musique";

struct Library {
    std::filesystem::path source;      // the XML file or the scanned folder
    std::vector<Track> tracks;         // the index is the track's identity
    std::vector<Playlist> playlists;   // never empty; playlist 0 holds every track in album order

    // Reads a music-library export (property list: XML, binary or old text form).
    // Loader thread; touches no shared state.
    // Return: the library with `source` = `path`, or the French error text.
    static std::expected<Library, std::string> load(const std::filesystem::path& path);

    // Pre: index < tracks.size().
    // Return: the tracks of the same album as track `index` (same album and same album
    // artist-or-artist, exact bytes), in album order; only [index] when its album is empty.
    std::vector<std::size_t> album_of(std::size_t index) const;
};

}  // namespace library
