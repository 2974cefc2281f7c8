// One entry of the music library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace library {

// What a track may state and still be shown: a longer duration or a tempo outside these bounds
// comes from damaged or hand-edited data and reads as not given.
inline constexpr std::uint64_t MAX_DURATION_MS = 100ull * 3600 * 1000;  // 100 hours
inline constexpr std::int64_t MAX_STATED_BPM = 999;
inline std::uint64_t plausible_duration_ms(std::uint64_t ms) { return ms <= MAX_DURATION_MS ? ms : 0; }
inline std::optional<std::int64_t> plausible_bpm(std::optional<std::int64_t> bpm) {
    return bpm && *bpm > 0 && *bpm <= MAX_STATED_BPM ? bpm : std::nullopt;
}

struct Track {
    std::string title;
    std::string artist;
    std::string album;
    std::string album_artist;  // empty: `artist` stands in for it (album order, grouping, cover key)
    std::string genre;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> disc_number;
    std::optional<std::int64_t> track_number;
    std::optional<std::int64_t> bpm;  // as the source states it, not the analysed tempo
    std::uint64_t duration_ms = 0;    // 0: not given
    std::optional<std::filesystem::path> path;  // absent: no local file; cannot be loaded or played
    std::string search_key;  // fold("{title} {artist} {album} {album_artist}"), set by the loader

    // Return: `album_artist`, or `artist` when it is empty.
    const std::string& album_artist_or_artist() const { return album_artist.empty() ? artist : album_artist; }
};

}  // namespace library
