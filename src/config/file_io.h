#pragma once
// Whole-file reads and crash-safe whole-file replacement for the small text files kept in the
// settings folder. Not on the audio thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace config {

enum class ReadError {
    Missing,  // no file system entry at the path
    Failed,   // it exists but could not be read whole (a folder, no permission, an I/O error)
};

// Return: the file's bytes, unchanged.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path);

// Writes `text` to `temp` (same folder as `path`), then renames it over `path`, so `path` holds
// either its old content or the whole new text, never a part; it keeps its permissions. With
// `durable`, the data reaches the disk before the rename. On any failure `path` is left as it was
// and `temp` is removed.
// Return: whether `path` now holds `text`.
bool replace_file(const std::filesystem::path& path, const std::filesystem::path& temp,
                  std::string_view text, bool durable);

}  // namespace config
