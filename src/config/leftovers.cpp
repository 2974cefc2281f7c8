// The settings folder's leftover temporary files: which ones may go at this start, told by the
// marks of the other running programs, and their removal.

#include "config/leftovers.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/file_io.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// The file a temporary file was made beside, by its name; empty when `name` is no temporary name.
std::string_view target_of(std::string_view name) {
    constexpr std::string_view EXAMPLE = ".abcdefgh.tmp";  // what follows the target's name
    if (name.size() <= 1 + EXAMPLE.size()) return {};
    const std::string_view target = name.substr(1, name.size() - 1 - EXAMPLE.size());
    return is_temporary_name(name, target) ? target : std::string_view();
}

// Removes the leftovers from the folder open as `dir`: all of them, or only those older than
// LEFTOVER_AGE.
void remove_leftovers(int dir, const fs::path& folder, const std::function<bool(std::string_view)>& ours,
                      bool all) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().native();
        const std::string_view target = target_of(name);
        if (!target.empty() && ours(target)) names.push_back(std::move(name));
    }
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!all) {
            const auto changed = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            if (now - changed < LEFTOVER_AGE) continue;
        }
        ::unlinkat(dir, name.c_str(), 0);
    }
}

// Takes the shared lock on `dir`, waiting a little for a program that holds the folder alone
// while it clears it. Return: whether it is held.
bool take_shared(int dir) {
    constexpr int TRIES = 50;
    constexpr std::chrono::milliseconds PAUSE{20};
    for (int tried = 1;; ++tried) {
        if (::flock(dir, LOCK_SH | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (tried == TRIES) return false;
        std::this_thread::sleep_for(PAUSE);
    }
}

platform::UniqueFd open_folder(const fs::path& folder) {
    return platform::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

FolderMark mark_and_clear(const fs::path& folder, const std::function<bool(std::string_view)>& ours) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    platform::UniqueFd dir = open_folder(folder);
    if (!dir) return {};
    // The folder to itself: no other running program may be writing there.
    const bool alone = ::flock(dir.get(), LOCK_EX | LOCK_NB) == 0;
    remove_leftovers(dir.get(), folder, ours, alone);
    if (!take_shared(dir.get())) return {};
    return FolderMark(std::move(dir));
}

FolderMark mark(const fs::path& folder) {
    platform::UniqueFd dir = open_folder(folder);
    if (!dir || !take_shared(dir.get())) return {};
    return FolderMark(std::move(dir));
}

}  // namespace config
