#pragma once
// What a program stopped in the middle of a save (a kill, a crash, a power cut) leaves in the
// settings folder: the temporary files of config::replace_file(), removed at the next start. Each
// running Quenzo marks the folder with a shared lock on it (flock) for as long as it may write
// there, so that another one starting meanwhile tells whether any temporary file may still be
// being written. Main thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/files/unique_fd.h"

namespace config {

// How long a temporary file stays unchanged before it counts as left over even while another
// Quenzo runs: no write in progress, however slow its disk, leaves its file so long.
inline constexpr std::chrono::hours LEFTOVER_AGE{1};

// A running program's mark on a folder: a shared lock on it, held while the mark lives. Empty
// when the folder could not be locked (a file system without locks).
class FolderMark {
public:
    FolderMark() = default;
    explicit FolderMark(platform::UniqueFd folder) : folder_(std::move(folder)) {}
    bool held() const { return static_cast<bool>(folder_); }

private:
    platform::UniqueFd folder_;
};

// Marks `folder` (made first when missing) and removes from it the temporary files that
// replace_file() and create_file() left beside the files whose names `ours` accepts (the files
// this program writes there). When no other running program marks the folder, all of them go;
// when one does, or when the folder cannot be locked, only those unchanged for LEFTOVER_AGE. Only
// plain files go, never a link or a folder, nothing else and nothing in a folder below.
// Pre: nothing of this program is being written in the folder yet.
// Return: the mark, to be kept for as long as this program may write in the folder.
FolderMark mark_and_clear(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& ours);

// Marks `folder` without removing anything, when it is there (nothing is made).
FolderMark mark(const std::filesystem::path& folder);

}  // namespace config
