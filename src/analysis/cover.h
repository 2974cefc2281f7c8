// Embedded cover pictures of audio files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/image/image.h"
#include "platform/media/media_reader.h"

namespace analysis {

// The first picture that decodes, in the order: pictures of the whole file, then
// each track's pictures; scaled to fit size x size (enlarged when smaller), RGBA with
// straight alpha. Pictures that do not decode, or whose header declares more than 8000 x 8000
// pixels, are passed over (the latter without being decoded).
// Return: absent when there is no metadata or no picture decodes.
std::optional<platform::Image> cover_of(const std::optional<platform::MetadataRevision>& metadata,
                                            std::uint32_t size);

// The cover of a file without decoding any audio. Every failure gives absent.
// Blocking (reads the file): worker threads only.
std::optional<platform::Image> read_cover(const std::filesystem::path& path, std::uint32_t size);

}  // namespace analysis
