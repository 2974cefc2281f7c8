#include "config/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/errno_text.h"
#include "platform/files/unique_fd.h"

namespace config {
namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file that `path` finally names: the path itself, or the end of its chain of symbolic links
// (each relative link read from its own folder), which may not exist yet.
// Return: that path, or the error number (ELOOP for a chain that does not end).
std::expected<std::filesystem::path, int> final_target(const std::filesystem::path& path) {
    constexpr int MAX_LINKS = 40;  // as the system's own limit
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        if (links == MAX_LINKS) return std::unexpected(ELOOP);
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) return std::unexpected(ec.value());
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

// What the temporary files' names are made of: "." + the target's name, shortened to fit the
// system's length for a file name, + "." + RANDOM_LETTERS of LETTERS + ".tmp".
constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RANDOM_LETTERS = 8;
constexpr std::string_view TEMPORARY_END = ".tmp";
constexpr std::size_t TARGET_MAX_BYTES = NAME_MAX_BYTES - 1 - (1 + RANDOM_LETTERS + TEMPORARY_END.size());

// Names a temporary file beside `target`: hidden, recognisable as the target's, and new at each
// call, so that two writers of the same file never share one. The name stays within the
// system's length for a file name however long the target's is.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    static std::atomic<std::uint64_t> count{0};
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // No entropy yet (early boot): the process and a count still keep this process's names
        // apart, and the exclusive creation settles any other meeting.
        bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^ count.fetch_add(1) ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::string suffix = ".";
    for (std::size_t i = 0; i < RANDOM_LETTERS; ++i, bits /= LETTERS.size()) {
        suffix.push_back(LETTERS[bits % LETTERS.size()]);
    }
    suffix += TEMPORARY_END;
    std::string name = target.filename().native();
    name.resize(std::min(name.size(), TARGET_MAX_BYTES));
    return target.parent_path() / ("." + name + suffix);
}

// A temporary file beside `target` holding `text`, on the disk and closed, made with `mode`
// (exactly, when `exact_mode`; else less the umask).
// Return: its path, or the error number.
std::expected<std::filesystem::path, int> durable_temporary(const std::filesystem::path& target,
                                                            std::string_view text, mode_t mode,
                                                            bool exact_mode) {
    // A name already taken (by another writer, or left by a crash) is never written through: the
    // creation fails and another name is drawn.
    constexpr int MAX_NAMES = 32;
    std::filesystem::path temp_path;
    platform::UniqueFd fd;
    for (int drawn = 1;; ++drawn) {
        temp_path = temporary_beside(target);
        fd = platform::UniqueFd(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd || errno != EEXIST || drawn == MAX_NAMES) break;
    }
    if (!fd) return std::unexpected(errno);
    int error = 0;
    // The creation mode lost the bits the umask holds; the old file's mode is set whole.
    if (exact_mode) (void)::fchmod(fd.get(), mode);
    if (!write_all(fd.get(), text)) error = errno;
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    if (auto closed = fd.close(); !closed && error == 0) error = closed.error().value();
    if (error != 0) {
        ::unlink(temp_path.c_str());
        return std::unexpected(error);
    }
    return temp_path;
}

// Makes a rename in `target`'s folder survive a power loss.
void sync_folder_of(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

// The whole of an open file, from its start. Return: its bytes, or the error number (EISDIR for a
// folder).
std::expected<std::string, int> read_all(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    std::string text;
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// Whether `fd` is the file `path` names now (not one a rename has since put aside).
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(errno == ENOENT || errno == ENOTDIR ? ReadError::Missing
                                                                    : ReadError::Failed);
    }
    auto text = read_all(fd.get());
    if (!text) return std::unexpected(ReadError::Failed);
    return std::move(*text);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
    const auto failed = [](int error) {
        return std::unexpected(platform::errno_text(error, platform::FileAccess::Write));
    };
    const auto target = final_target(path);
    if (!target) return failed(target.error());
    struct stat old {};
    const bool existed = ::stat(target->c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return failed(EISDIR);
    // Made with the old file's permissions from the start, so the text is never readable by more
    // people than before, even for a moment.
    const mode_t mode = existed ? (old.st_mode & 07777) : 0666;
    const auto temp_path = durable_temporary(*target, text, mode, existed);
    if (!temp_path) return failed(temp_path.error());
    if (::rename(temp_path->c_str(), target->c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_path->c_str());
        return failed(error);
    }
    sync_folder_of(*target);
    return {};
}

std::expected<void, std::string> write_file_text(const FileText& file) {
    std::error_code ec;
    if (file.path.has_parent_path()) std::filesystem::create_directories(file.path.parent_path(), ec);
    return replace_file(file.path, file.text);
}

std::expected<void, std::string> rewrite_file(const std::filesystem::path& path, const Rewrite& rewrite) {
    const auto failed = [](int error, platform::FileAccess access) {
        return std::unexpected(platform::errno_text(error, access));
    };
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // Each round locks the file the path names; a writer that renamed another file over it
    // meanwhile sends this one round again, to the file it put there. The bound only guards
    // against a path that changes without end.
    constexpr int MAX_ROUNDS = 64;
    platform::UniqueFd locked;
    int open_error = 0;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        locked = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!locked) {
            open_error = errno;
            break;
        }
        int held = 0;
        while ((held = ::flock(locked.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        // A file system without locks: written as without them.
        if (held != 0 || still_named(locked.get(), path)) break;
    }
    std::optional<std::string> old;
    if (locked) {
        auto text = read_all(locked.get());
        if (!text) return failed(text.error(), platform::FileAccess::Read);
        old = std::move(*text);
    } else if (open_error != ENOENT && open_error != ENOTDIR) {
        return failed(open_error, platform::FileAccess::Read);
    }
    auto text = rewrite(old);
    if (!text) return std::unexpected(std::move(text.error()));
    return replace_file(path, *text);  // the lock goes with `locked`, after the rename
}

std::expected<void, NotCreated> create_file(const std::filesystem::path& path, std::string_view text) {
    const auto failed = [](int error) {
        return std::unexpected(NotCreated{error == EEXIST,
                                          platform::errno_text(error, platform::FileAccess::Write)});
    };
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) return failed(EEXIST);
    const auto temp_path = durable_temporary(path, text, 0666, false);
    if (!temp_path) return failed(temp_path.error());
    int error = 0;
    if (::renameat2(AT_FDCWD, temp_path->c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // A file system that cannot rename without replacing: a second link to the file takes the
        // name only while it is free.
        if (error == EINVAL || error == ENOSYS) error = ::link(temp_path->c_str(), path.c_str()) == 0 ? 0 : errno;
        ::unlink(temp_path->c_str());
    }
    if (error != 0) return failed(error);
    sync_folder_of(path);
    return {};
}

bool is_temporary_name(std::string_view name, std::string_view target) {
    const std::string_view shortened = target.substr(0, std::min(target.size(), TARGET_MAX_BYTES));
    if (shortened.empty() || !name.starts_with('.')) return false;
    name.remove_prefix(1);
    if (!name.starts_with(shortened)) return false;
    name.remove_prefix(shortened.size());
    if (name.size() != 1 + RANDOM_LETTERS + TEMPORARY_END.size() || name.front() != '.' ||
        !name.ends_with(TEMPORARY_END))
        return false;
    const std::string_view letters = name.substr(1, RANDOM_LETTERS);
    return std::all_of(letters.begin(), letters.end(),
                       [](char c) { return LETTERS.find(c) != std::string_view::npos; });
}

}  // namespace config
