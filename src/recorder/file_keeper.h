// Keeps a recording reachable: a second descriptor on the recording file, through which the
// writer brings the mix back to a real file when the path no longer leads to it (its folder
// deleted, moved or unmounted while the writer still holds the file open).
//
// Thread contract: the writer thread only; every call may block on the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/files/unique_fd.h"

namespace recorder {

// How often the writer looks whether its file is still where it was created.
inline constexpr std::chrono::milliseconds KEEPER_LOOK_EVERY{1000};
// After a failed attempt to bring the file back, how long before the next one.
inline constexpr std::chrono::milliseconds KEEPER_RETRY_AFTER{10000};

// Where a recording file lives.
struct FilePlace {
    std::filesystem::path path;      // the file as created
    std::filesystem::path fallback;  // the folder for a copy when the file's own folder cannot be made again
};

class FileKeeper {
public:
    // `file`: the writer's descriptor on the recording, open for reading and writing; not
    // owned. `place`: where it was created; without one, the keeper only holds the file
    // (for reading back what reached the disk) and never copies it.
    FileKeeper(int file, const FilePlace* place);

    // The kept descriptor (negative when none could be made): stays open, on the file that
    // holds the mix, after the writer has closed its own.
    int fd() const { return own_.get(); }
    // Where the mix is: the place's path, or the copy's. Empty without a place.
    const std::filesystem::path& path() const { return path_; }
    // Whether the mix had to be copied elsewhere than the file as created.
    bool rescued() const { return rescued_; }

    // Between two writes, at most once every KEEPER_LOOK_EVERY (KEEPER_RETRY_AFTER after a
    // failed attempt): when the file is gone from its path, copies it to a new file and
    // moves the writer's descriptor `file` onto the copy (same number, same position), so
    // that the writer carries on there without noticing. A failure waits for the next look.
    void look(int file);

    // Once the writer has closed its descriptor: when the file is gone from its path,
    // copies it to a new file, first in the folder of the place's path (made again), else
    // in the fallback folder.
    // Return: nothing, or "non sauvegardé, dossier disparu ({})" with the system's text
    // when no folder could take the copy.
    std::expected<void, std::string> keep();

private:
    bool gone() const;
    // Copies the kept file into a new file; `live` (when not negative) is moved onto it.
    std::expected<void, std::string> bring_back(int live);

    platform::UniqueFd own_;
    std::filesystem::path path_;
    std::filesystem::path fallback_;
    bool watched_ = false;
    bool rescued_ = false;
    std::chrono::steady_clock::time_point next_look_;
};

}  // namespace recorder
