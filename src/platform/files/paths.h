// Two questions about paths that several places ask: whether a path names a folder, and a folder
// path without its trailing separator. Any thread but the audio thread.
#pragma once

#include <filesystem>

namespace platform {

// Whether `path` names a folder, symbolic links followed; false when it cannot be looked at.
bool is_folder(const std::filesystem::path& path);

// `path` lexically normal and without a trailing separator, so that its last component is its
// name: "/m/Musique" for "/m/Musique/" (as shell completion writes a folder), "/m/Musique//" or
// "/m/Musique/."; "/" stays "/".
std::filesystem::path without_trailing_separator(const std::filesystem::path& path);

}  // namespace platform
