#pragma once
// Generated material for the screenshots: a few short grooves with a tempo and a key (one with a
// cover picture), and a library of tracks that point at them.

#include <expected>
#include <filesystem>
#include <string>

#include "library/library.h"

namespace shots {

struct Media {
    library::Library library;  // its first tracks have the generated files, in the order made
};

// Writes the grooves into `folder` (WAV, and MP3 or FLAC through the ffmpeg tool) and builds the
// library. Return: the media, or what could not be made.
std::expected<Media, std::string> make_media(const std::filesystem::path& folder);

}  // namespace shots
