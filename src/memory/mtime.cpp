/*
 * Gives a file's modification time in whole seconds through POSIX stat; the path overload hands
 * its native string to the text one.
 */
#include "memory/mtime.h"

#include <sys/stat.h>

namespace memory {

std::uint64_t mtime(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

std::uint64_t mtime(const std::filesystem::path& path) {
    return mtime(path.c_str());
}

}  // namespace memory
