/*
 * Keeps a recording when its file is deleted or replaced under the writer. The keeper holds its
 * own duplicate of the writer's descriptor, and look(), given the writer's descriptor, checks the
 * path every KEEPER_LOOK_EVERY. When the name no longer leads to the held file and follow() cannot
 * find its new path, a helper thread copies it in rounds into the original folder or the fallback.
 * A short last tail is copied inline, and dup3 then moves the writer onto the copy. keep()
 * finishes or redoes the copy once writing has ended, discard() removes the file, and RescueStatus
 * keeps the failure text under a lock.
 */
#include "recorder/file_keeper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/errno_text.h"
#include "platform/files/paths.h"
#include "recorder/naming.h"

namespace recorder {

namespace {

constexpr std::size_t COPY_CHUNK = 1 << 20;
// Finishing a file rewrites its header, within its first bytes, after a copy may have taken them.
constexpr std::uint64_t REWRITTEN_HEAD = 4096;

// The copy's name: the file's own, then " (2)", " (3)"… before the extension.
std::string copy_name(const std::filesystem::path& name, int copy) {
    // Copy 1 keeps the name unchanged; copy 3 of "song.wav" becomes "song (3).wav".
    if (copy == 1) return name.string();
    return fmt::format("{} ({}){}", name.stem().string(), copy, name.extension().string());
}

std::string not_saved(int error) {
    return fmt::format("non sauvegardé, dossier disparu ({})", platform::errno_text(error, platform::FileAccess::Write));
}

}  // namespace

// Uses pread and pwrite so that neither descriptor's offset moves; the source shares its offset
// with the writer's descriptor. Cancellation is only noticed between 1 MiB chunks. Returns 0 on
// success or an errno value.
int copy_range(int from, int to, std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& cancel) {
    std::vector<char> chunk(COPY_CHUNK);
    for (std::uint64_t at = begin; at < end;) {
        if (cancel.load(std::memory_order_relaxed)) return ECANCELED;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
        const ssize_t got = ::pread(from, chunk.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;  // the file shrank under us
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, chunk.data() + put, static_cast<std::size_t>(got - put),
                                       static_cast<off_t>(at) + put);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            // A write of zero bytes is taken as a full disk, so the inner loop cannot spin.
            if (n == 0) return ENOSPC;
            put += n;
        }
        at += static_cast<std::uint64_t>(got);
    }
    return 0;
}

void RescueStatus::fail(std::string message) {
    std::lock_guard hold(lock_);
    failure_ = std::move(message);
}

void RescueStatus::clear() {
    std::lock_guard hold(lock_);
    failure_.reset();
}

std::optional<std::string> RescueStatus::failure() const {
    std::lock_guard hold(lock_);
    return failure_;
}

// A copy under way: the helper copies [copied, round_end) of the kept file into `file`.
struct FileKeeper::Copy {
    platform::UniqueFd file;
    std::filesystem::path path;
    std::size_t folder = 0;        // index in folders_ of the folder it lies in
    std::uint64_t copied = 0;      // bytes [0, copied) are in the copy
    // Marks the end of the range the current helper round copies; it becomes `copied` once the
    // round succeeds.
    std::uint64_t round_end = 0;
    // The helper stores `done` with release after setting `error`, so a reader that loads `done`
    // with acquire also sees `error`.
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    int error = 0;                 // the helper's result, once `done`
    std::thread helper;
};

// The keeper only watches when it is given a place and the duplicate succeeded; otherwise look and
// keep return at once. The duplicate refers to the writer's open file, so that file can still be
// read after a rename or unlink.
FileKeeper::FileKeeper(int file, const FilePlace* place) : own_(::fcntl(file, F_DUPFD_CLOEXEC, 0)) {
    if (place != nullptr && own_) {
        path_ = place->path;
        folders_[0] = place->path.parent_path();
        folders_[1] = place->fallback;
        copy_range_ = place->copy ? place->copy : CopyRange(copy_range);
        status_ = place->status;
        watched_ = true;
        next_look_ = std::chrono::steady_clock::now() + KEEPER_LOOK_EVERY;
    }
}

// Cancels and removes an unfinished copy; a copy already taken is not touched.
FileKeeper::~FileKeeper() { drop_copy(); }

bool FileKeeper::gone() const {
    struct stat held {};
    if (::fstat(own_.get(), &held) != 0) return false;  // nothing to copy from
    // No links are left, meaning the file was deleted. Below, the name either leads nowhere or
    // leads to a different file.
    if (held.st_nlink == 0) return true;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) return true;
    return named.st_dev != held.st_dev || named.st_ino != held.st_ino;
}

// Asks the platform for the held file's current path. On success the keeper follows a rename
// instead of copying.
bool FileKeeper::follow() {
    auto now_at = platform::open_file_path(own_.get());
    if (!now_at) return false;
    path_ = std::move(*now_at);
    moved_ = true;
    return true;
}

int FileKeeper::create_copy(std::size_t first) {
    // ENOENT is what comes back when no folder from `first` on is tried, for instance when every
    // folder is empty.
    int error = ENOENT;
    const auto name = path_.filename();
    for (std::size_t folder = first; folder < std::size(folders_); ++folder) {
        if (folders_[folder].empty()) continue;
        std::error_code made;
        std::filesystem::create_directories(folders_[folder], made);
        if (made) {
            error = made.value();
            continue;
        }
        auto created = create_new_file(folders_[folder], [&](int copy) { return copy_name(name, copy); });
        if (!created) {
            error = created.error();
            continue;
        }
        copy_ = std::make_unique<Copy>();
        copy_->file = std::move(created->first);
        copy_->path = std::move(created->second);
        copy_->folder = folder;
        return 0;
    }
    return error;
}

int FileKeeper::start_copy(std::uint64_t end, std::size_t first) {
    int error = create_copy(first);
    // Each time a helper cannot start, that copy is removed and the next folder is tried. When no
    // folder is left, the thread-start error is returned, not create_copy's.
    while (error == 0) {
        if (error = start_round(end); error == 0) return 0;
        const std::size_t next = copy_->folder + 1;
        drop_copy();
        if (create_copy(next) != 0) break;
    }
    return error;
}

int FileKeeper::start_round(std::uint64_t end) {
    Copy& copy = *copy_;
    copy.round_end = end;
    copy.done.store(false, std::memory_order_relaxed);
    try {
        // The helper refers to the heap-held Copy; drop_copy joins it before freeing that Copy.
        copy.helper = std::thread([&copy, from = own_.get(), range = copy_range_] {
            copy.error = range(from, copy.file.get(), copy.copied, copy.round_end, copy.cancel);
            copy.done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

void FileKeeper::drop_copy() {
    if (!copy_) return;
    // The helper only sees the cancel between chunks, so the join can wait for up to one chunk to
    // finish.
    copy_->cancel.store(true, std::memory_order_relaxed);
    if (copy_->helper.joinable()) copy_->helper.join();
    ::unlink(copy_->path.c_str());
    copy_.reset();
}

void FileKeeper::take_copy() {
    own_ = std::move(copy_->file);
    path_ = std::move(copy_->path);
    copy_.reset();
    // From here on own_ is the copy, so gone() and follow() watch the copy's path.
    rescued_ = true;
    moved_ = false;
    if (status_) status_->clear();
}

void FileKeeper::failed(int error, std::chrono::steady_clock::time_point now) {
    if (status_) status_->fail(not_saved(error));
    next_look_ = now + KEEPER_RETRY_AFTER;
}

void FileKeeper::look(int file) {
    if (!watched_) return;
    const auto now = std::chrono::steady_clock::now();
    if (copy_) {
        // This check does not block: while the helper runs, look returns at once and the writer
        // goes on.
        if (!copy_->done.load(std::memory_order_acquire)) return;
        copy_->helper.join();
        const off_t end = ::lseek(file, 0, SEEK_CUR);
        int error = copy_->error != 0 ? copy_->error : end < 0 ? errno : 0;
        if (error != 0) {
            // That folder could not take it: the next one may.
            const std::size_t next = copy_->folder + 1;
            drop_copy();
            // The retry starts a fresh copy from byte 0 in the next folder. If that cannot start,
            // the first error is reported.
            if (end >= 0 && start_copy(static_cast<std::uint64_t>(end), next) == 0) return;
            failed(error, now);
            return;
        }
        copy_->copied = copy_->round_end;
        const auto at = static_cast<std::uint64_t>(end);
        // If the writer is more than KEEPER_CATCH_UP_BYTES ahead, another helper round chases it.
        // A smaller tail is copied here on the calling thread, and the dup3 switch follows right
        // after.
        if (at - copy_->copied > KEEPER_CATCH_UP_BYTES) {
            if (error = start_round(at); error == 0) return;
        } else {
            error = copy_range_(own_.get(), copy_->file.get(), copy_->copied, at, copy_->cancel);
            // The writer goes on at the same position in the copy, through the same descriptor.
            if (error == 0 && (::lseek(copy_->file.get(), end, SEEK_SET) < 0 ||
                               ::dup3(copy_->file.get(), file, O_CLOEXEC) < 0))
                error = errno;
            if (error == 0) {
                take_copy();
                next_look_ = now + KEEPER_LOOK_EVERY;
                return;
            }
        }
        // Reached when the round start, the tail copy, the lseek or the dup3 fails.
        drop_copy();
        failed(error, now);
        return;
    }
    // Path checks are spaced KEEPER_LOOK_EVERY apart, or KEEPER_RETRY_AFTER after a failure, since
    // failed() overrides next_look_.
    if (now < next_look_) return;
    next_look_ = now + KEEPER_LOOK_EVERY;
    // The file is still at its name, or was found under a new one, so any earlier failure text is
    // cleared.
    if (!gone() || follow()) {
        if (status_) status_->clear();
        return;
    }
    const off_t end = ::lseek(file, 0, SEEK_CUR);
    // The first round copies [0, end) while the writer goes on past end.
    const int error = end < 0 ? errno : start_copy(static_cast<std::uint64_t>(end), 0);
    if (error != 0) failed(error, now);
}

std::expected<void, std::string> FileKeeper::keep() {
    if (!watched_) return {};
    if (copy_) {
        // The writer is done with the file: the rest of the copy is made here.
        if (copy_->helper.joinable()) copy_->helper.join();
        int error = copy_->error;
        struct stat held {};
        if (error == 0 && ::fstat(own_.get(), &held) != 0) error = errno;
        if (error == 0) {
            copy_->copied = copy_->round_end;
            const auto size = static_cast<std::uint64_t>(held.st_size);
            const int from = own_.get(), to = copy_->file.get();
            error = copy_range_(from, to, copy_->copied, size, copy_->cancel);
            if (error == 0)
                error = copy_range_(from, to, 0, std::min({REWRITTEN_HEAD, copy_->copied, size}), copy_->cancel);
            if (error == 0 && ::ftruncate(to, static_cast<off_t>(size)) != 0) error = errno;
        }
        if (error == 0) {
            take_copy();
            return {};
        }
        drop_copy();  // a whole copy may still succeed, below
    }
    // Either no copy is needed or the file followed a rename.
    if (!gone() || follow()) return {};
    return bring_back();
}

std::expected<void, std::string> FileKeeper::bring_back() {
    struct stat held {};
    if (::fstat(own_.get(), &held) != 0) return std::unexpected(not_saved(errno));
    const auto size = static_cast<std::uint64_t>(held.st_size);
    int error = 0;
    // Each folder in turn gets a whole copy of the held file, from byte 0 to its current size.
    for (std::size_t next = 0; (error = create_copy(next)) == 0;) {
        error = copy_range_(own_.get(), copy_->file.get(), 0, size, copy_->cancel);
        if (error == 0) {
            take_copy();
            return {};
        }
        next = copy_->folder + 1;
        drop_copy();
        // Breaking here keeps the copy's error; calling create_copy past the last folder would
        // report ENOENT instead.
        if (next >= std::size(folders_)) break;
    }
    return std::unexpected(not_saved(error));
}

void FileKeeper::discard() {
    drop_copy();
    // The file is only unlinked while path_ still names the held file, so a different file now
    // under that name is left alone.
    if (watched_ && !gone()) ::unlink(path_.c_str());
}

}  // namespace recorder
