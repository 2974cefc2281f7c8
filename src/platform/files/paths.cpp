/*
 * Answers path questions either lexically or through stat. is_folder turns any error into false.
 * same_path compares two forms from without_trailing_separator. open_file_path reads the
 * descriptor's name from /proc/self/fd and keeps it only if it reaches the same device and inode.
 */
#include "platform/files/paths.h"

#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

namespace platform {

bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // After normalising, "/m/Musique/" has an empty filename, so parent_path gives "/m/Musique".
    // "/" has no relative path and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return without_trailing_separator(a) == without_trailing_separator(b);
}

std::optional<std::filesystem::path> open_file_path(int fd) {
    struct stat held {};
    // A link count of 0 means the file was unlinked, so no name can lead to it.
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0) return std::nullopt;
    std::error_code error;
    auto named = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), error);
    if (error || !named.is_absolute()) return std::nullopt;
    // The kernel's name may be stale or marked; only a name that leads to this very file counts.
    struct stat there {};
    if (::stat(named.c_str(), &there) != 0 || there.st_dev != held.st_dev || there.st_ino != held.st_ino)
        return std::nullopt;
    return named;
}

}  // namespace platform
