#pragma once

#include <cstdint>
#include <filesystem>

namespace memory {

// The last-modification time of the file at `path` (symbolic links followed), in whole seconds
// since the Unix epoch; 0 on any error or for a time before 1970.
std::uint64_t mtime(const std::filesystem::path& path);
// The same for a path held as text, without building a path object (scans of many files).
std::uint64_t mtime(const char* path);

}  // namespace memory
