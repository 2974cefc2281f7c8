// Questions about paths that several places ask: whether a path names a folder, a folder path
// without its trailing separator, whether two spellings are one path, and where an open file is
// now. Any thread but the audio thread.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// Whether `path` names a folder, symbolic links followed; false when it cannot be looked at.
bool is_folder(const std::filesystem::path& path);

// `path` lexically normal and without a trailing separator, so that its last component is its
// name: "/m/Musique" for "/m/Musique/" (as shell completion writes a folder), "/m/Musique//" or
// "/m/Musique/."; "/" stays "/".
std::filesystem::path without_trailing_separator(const std::filesystem::path& path);

// Whether `a` and `b` are one path spelt alike but for repeated or trailing separators and "." or
// ".." components ("/m/Musique/", "/m//Musique" and "/m/Musique" are one): compared lexically once
// without_trailing_separator, without asking the file system (no link is followed).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Where the open file `fd` is now: a name that leads to this very file (its folder may have been
// renamed or moved since it was opened), or nothing when it has none (deleted, or out of reach).
std::optional<std::filesystem::path> open_file_path(int fd);

}  // namespace platform
