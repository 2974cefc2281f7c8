// Keeps a recording reachable: a second descriptor on the recording file, through which the
// writer follows the file when it or its folder is renamed or moved, and brings the mix back to a real
// file when the path no longer leads to it (its folder deleted or unmounted while the writer
// still holds the file open).
//
// Thread contract: FileKeeper on the writer thread only, every call of it may block on the disk;
// it copies on a helper thread of its own, which it joins. RescueStatus is read by the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files/unique_fd.h"

namespace recorder {

// How often the writer looks whether its file is still where it was created.
inline constexpr std::chrono::milliseconds KEEPER_LOOK_EVERY{1000};
// After a failed attempt to bring the file back, how long before the next one.
inline constexpr std::chrono::milliseconds KEEPER_RETRY_AFTER{10000};
// The most that the writer copies on its own thread, when it moves onto a copy (about a second of
// WAV): a longer tail goes through the helper thread first.
inline constexpr std::uint64_t KEEPER_CATCH_UP_BYTES = 256 * 1024;

// Copies bytes [begin, end) of the file `from` to the same offsets of the file `to`, stopping early
// once `cancel` is set. Thread contract: any thread but the audio thread; blocks on the disk.
// Return: 0, or the errno value of the failure (ECANCELED when cancelled).
int copy_range(int from, int to, std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& cancel);
using CopyRange = std::function<int(int from, int to, std::uint64_t begin, std::uint64_t end,
                                    const std::atomic<bool>& cancel)>;

// Whether the last attempt to bring a recording's file back failed, for the interface to say so
// while the recording runs. Thread contract: written by the writer thread, read by the main thread.
class RescueStatus {
public:
    void fail(std::string message);
    void clear();
    // "non sauvegardé, dossier disparu ({})" with the system's text, while the file is gone
    // from its folder and could not be copied anywhere; nothing otherwise.
    std::optional<std::string> failure() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> failure_;
};

// Where a recording file lives.
struct FilePlace {
    std::filesystem::path path;      // the file as created
    std::filesystem::path fallback;  // the folder for a copy when the file's own folder cannot be made again
    CopyRange copy = copy_range;     // how the file is copied when it is brought back
    std::shared_ptr<RescueStatus> status = nullptr;  // told how the attempts go; may be null
};

class FileKeeper {
public:
    // `file`: the writer's descriptor on the recording, open for reading and writing; not
    // owned. `place`: where it was created; without one, the keeper only holds the file
    // (for reading back what reached the disk) and never copies it.
    FileKeeper(int file, const FilePlace* place);
    // Stops a copy still under way and removes it: it is incomplete.
    ~FileKeeper();
    FileKeeper(const FileKeeper&) = delete;
    FileKeeper& operator=(const FileKeeper&) = delete;

    // The kept descriptor (negative when none could be made): stays open, on the file that
    // holds the mix, after the writer has closed its own.
    int fd() const { return own_.get(); }
    // Where the mix is: the place's path, the path its folder was renamed to, or the copy's.
    // Empty without a place.
    const std::filesystem::path& path() const { return path_; }
    // Whether the mix had to be copied elsewhere than the file as created.
    bool rescued() const { return rescued_; }
    // Whether the file was followed to where it or its folder was renamed or moved while recording.
    bool moved() const { return moved_; }

    // Between two writes; returns at once unless it moves the writer onto a copy. At most once
    // every KEEPER_LOOK_EVERY (KEEPER_RETRY_AFTER after a failed attempt), looks whether the file
    // is still at its path. When it is not: follows it when it still has a name (its folder was
    // renamed), else starts copying it to a new file (as keep() places it) on the helper thread,
    // while the writer goes on writing to the file it holds. Once the helper has copied what was
    // written when it started, copies what came since (through the helper again while that is
    // more than KEEPER_CATCH_UP_BYTES), then moves the writer's descriptor `file` onto the copy
    // (same number, same position), so that the writer carries on there without noticing. A
    // failure is told to the place's status and tried again later.
    void look(int file);

    // Once the writer has closed its descriptor: completes a copy under way, or, when the file
    // is gone from its path, follows it or copies it to a new file, first in the folder of the
    // place's path (made again), else in the fallback folder.
    // Return: nothing, or "non sauvegardé, dossier disparu ({})" with the system's text
    // when no folder could take the copy.
    std::expected<void, std::string> keep();

    // The file holds no audio: removes it from its path, and a copy under way, so that no empty
    // recording is left behind. Once the writer has closed its descriptor.
    void discard();

private:
    struct Copy;

    bool gone() const;
    // The file is gone from its path but has another name (its folder renamed): takes it.
    bool follow();
    // Creates the copy in the first folder, from the `first`-th on, that takes a new file.
    // Return: 0, or the errno value of the last failure.
    int create_copy(std::size_t first);
    // create_copy(), then starts the helper on bytes [0, end).
    int start_copy(std::uint64_t end, std::size_t first);
    // Starts the helper on bytes [copy_->copied, end). Return: 0, or the errno value.
    int start_round(std::uint64_t end);
    // Stops the copy under way and removes it.
    void drop_copy();
    // Puts the kept descriptor on the completed copy.
    void take_copy();
    void failed(int error, std::chrono::steady_clock::time_point now);
    // The writer has closed its descriptor: a whole copy, on this thread.
    std::expected<void, std::string> bring_back();

    platform::UniqueFd own_;
    std::filesystem::path path_;
    std::filesystem::path folders_[2];  // where a copy goes: the file's own folder, the fallback
    CopyRange copy_range_;
    std::shared_ptr<RescueStatus> status_;
    bool watched_ = false;
    bool rescued_ = false;
    bool moved_ = false;
    std::chrono::steady_clock::time_point next_look_;
    std::unique_ptr<Copy> copy_;
};

}  // namespace recorder
