#pragma once
// The analysis memory: per audio file, the detected tempo, first-beat offset and key and the four
// hot cues, kept in "analyses.tsv" in the settings folder and rewritten whole at each save; the
// lines of that file this program does not understand are written back as they were read.
// Memory: main thread only; parse() and write(): any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/memo.h"

namespace memory {

// One remembered file: its modification time when stored (or read back), and what is known.
struct Entry {
    std::uint64_t mtime = 0;
    Memo memo;
};

// What a memory file holds, in the order it is written: the lines not understood (fewer fields
// than an entry has, as another version may write), as they were read and in their order, then
// the entries by path, compared component by component.
struct Contents {
    std::vector<std::string> kept;
    std::map<std::filesystem::path, Entry> entries;
};

// The contents of a memory file's text: its lines split at LF (a CR before the LF dropped with
// it), empty lines skipped, a later entry for the same path (by components) replacing an earlier
// one, which keeps its place and spelling. Pre: `text` is UTF-8.
Contents parse(std::string_view text);

// Rewrites the whole file at `path` with `contents` (config::replace_file), making its folder
// first. Errors leave the previous file as it was. Any thread; waits for the disk.
// Return: nothing, or why the file could not be written, in French.
std::expected<void, std::string> write(const std::filesystem::path& path, const Contents& contents);

// An entry stored under an audio file's path, as its caller spelt the path.
struct Change {
    std::filesystem::path audio;
    Entry entry;
};

// What a saver needs to bring its own copy of a memory up to date (Memory::hand_over): a new
// start, from the file's text as it was read or from a whole copy, or nothing but the changes made
// since the previous hand-over, which follow.
struct HandOver {
    std::filesystem::path path;  // where the memory is written
    bool restart = false;        // the saver's copy starts again from `text` or `whole`
    std::shared_ptr<const std::string> text;  // with `restart`: the file as read (absent: empty)
    std::optional<Contents> whole;            // with `restart`: everything, in place of `text`
    std::vector<Change> changes;
};

// The entries of a memory by audio-file path (paths compare by their components), to be read
// only: every change goes through Memory, which keeps count of it for the saver.
class Entries {
public:
    using Map = std::unordered_map<std::filesystem::path, Entry>;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator find(const std::filesystem::path& audio) const { return map_.find(audio); }
    const Entry& at(const std::filesystem::path& audio) const { return map_.at(audio); }
    bool contains(const std::filesystem::path& audio) const { return map_.contains(audio); }
    std::size_t count(const std::filesystem::path& audio) const { return map_.count(audio); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

private:
    friend class Memory;
    Map map_;
};

class Memory {
public:
    // "analyses.tsv"; absent = nothing is ever read or written.
    std::optional<std::filesystem::path> path;
    // The library rows may read these directly, without the modification-time test.
    Entries entries;
    // The file was there but could not be read: the memory has no path, so it is never saved over.
    bool unreadable = false;

    Memory() = default;
    // A copy holds the same entries; its first hand-over to a saver is a whole copy.
    Memory(const Memory& other);
    Memory& operator=(const Memory& other);
    Memory(Memory&& other) noexcept;
    Memory& operator=(Memory&& other) noexcept;
    ~Memory() = default;

    // Reads the file when a path is given; a missing, unreadable or non-UTF-8 file gives an empty
    // memory. A non-UTF-8 file is first copied aside to "analyses-illisible.tsv", or when that
    // name is taken to "analyses-illisible-2.tsv", "-3" and so on, never over an earlier copy,
    // since the next save replaces it; when no copy can be written, the memory gets no path, so
    // the file stays as it is. A file that is there but cannot be read gives a memory without a
    // path that says so (`unreadable`): it is never saved over.
    static Memory open(std::optional<std::filesystem::path> path);

    // What is known of `audio`, only while its modification time is the stored one; the entry
    // itself stays either way. Return: nullptr when unknown or stale; valid until the next insert.
    // Not on a temporary memory, whose entries would be gone before the pointer is read.
    const Memo* get(const std::filesystem::path& audio) const&;
    const Memo* get(const std::filesystem::path& audio) const&& = delete;

    // Stores `memo` for `audio` with the file's modification time now. An equal memo already stored
    // changes nothing (its stored time is not refreshed). Return: whether anything changed.
    bool insert(const std::filesystem::path& audio, const Memo& memo);

    // Stores `entry` for `audio` as it is, its time included, replacing any earlier one.
    void put(const std::filesystem::path& audio, Entry entry);

    // The lines of the file read that were not understood, kept for every save.
    const std::vector<std::string>& kept_lines() const { return kept_; }

    // Rewrites the whole file (write()) from this memory. Waits for the disk: memory::Saver does
    // it on a thread of its own. Nothing without a path. Return: nothing, or why the file could
    // not be written, in French.
    std::expected<void, std::string> save() const;

    // For memory::Saver, which keeps its own copy of one memory: what that copy lacks since the
    // previous hand-over (the first one, and the first after the memory was copied or assigned,
    // starts the copy again). Its cost grows with the changes made since, never with the entries:
    // the file's text and the changes are moved, not copied. Without a path: absent, and the
    // changes are dropped (the next hand-over with a path is then a whole copy).
    std::optional<HandOver> hand_over();

    // Makes the next hand-over a whole copy (a saver whose copy was lost).
    void restart_hand_over();

private:
    // How far `changes_` tells a saver what this memory holds.
    enum class Account {
        FromText,  // the text read (`text_`) and the changes since
        Handed,    // the saver's copy and the changes since the last hand-over
        Lost,      // not everything: the next hand-over is a whole copy
    };

    void reset_to_empty() noexcept;

    std::vector<std::string> kept_;
    std::shared_ptr<const std::string> text_;
    std::vector<Change> changes_;
    Account account_ = Account::FromText;
};

// Whether `name` is one that Memory::open gives to the copy of a non-UTF-8 memory file.
bool is_kept_aside_name(std::string_view name);

// Where the memory lives: "analyses.tsv" beside the settings file; absent without a settings
// folder and while QUENZO_CAPTURE is set.
std::optional<std::filesystem::path> default_path();

}  // namespace memory
