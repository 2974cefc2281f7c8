#include "platform/files/paths.h"

#include <system_error>

namespace platform {

bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return without_trailing_separator(a) == without_trailing_separator(b);
}

}  // namespace platform
