#pragma once
// The analysis memory: per audio file, the detected tempo, first-beat offset and key and the four
// hot cues, kept in "analyses.tsv" in the settings folder and rewritten whole at each save.
// Memory: main thread only; write() of a snapshot: any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "memory/memo.h"

namespace memory {

// One remembered file: its modification time when stored (or read back), and what is known.
struct Entry {
    std::uint64_t mtime = 0;
    Memo memo;
};

// A copy of a memory's entries to be written away from the main thread. The audio files' paths
// are kept as their bytes: a path object copies its list of components too, ten times the cost.
struct Snapshot {
    std::filesystem::path path;  // "analyses.tsv"
    std::vector<std::pair<std::filesystem::path::string_type, Entry>> entries;
};

struct Memory {
    // "analyses.tsv"; absent = nothing is ever read or written.
    std::optional<std::filesystem::path> path;
    // By audio-file path (paths compare by their components). The library rows may read these
    // directly, without the modification-time test.
    std::unordered_map<std::filesystem::path, Entry> entries;
    // The file was there but could not be read: the memory has no path, so it is never saved over.
    bool unreadable = false;

    // Reads the file when a path is given; a missing, unreadable or non-UTF-8 file gives an empty
    // memory. A non-UTF-8 file is first copied aside to "analyses-illisible.tsv", since the next
    // save replaces it; when that copy cannot be written, the memory gets no path, so the file
    // stays as it is. A file that is there but cannot be read gives a memory without a path that
    // says so (`unreadable`): it is never saved over.
    static Memory open(std::optional<std::filesystem::path> path);

    // What is known of `audio`, only while its modification time is the stored one; the entry
    // itself stays either way. Return: nullptr when unknown or stale; valid until the next insert.
    // Not on a temporary memory, whose entries would be gone before the pointer is read.
    const Memo* get(const std::filesystem::path& audio) const&;
    const Memo* get(const std::filesystem::path& audio) const&& = delete;

    // Stores `memo` for `audio` with the file's modification time now. An equal memo already stored
    // changes nothing (its stored time is not refreshed). Return: whether anything changed.
    bool insert(const std::filesystem::path& audio, const Memo& memo);

    // Rewrites the whole file in path order (write()). Waits for the disk: memory::Saver does it
    // on a thread of its own. Nothing without a path.
    void save() const;

    // A copy of the entries as they are now, for write(); absent without a path.
    std::optional<Snapshot> snapshot() const;
};

// Rewrites the whole file in path order (config::replace_file), making its folder first. Errors
// leave the previous file as it was. Any thread; waits for the disk.
void write(const Snapshot& snapshot);

// Where the memory lives: "analyses.tsv" beside the settings file; absent without a settings
// folder and while QUENZO_CAPTURE is set.
std::optional<std::filesystem::path> default_path();

}  // namespace memory
