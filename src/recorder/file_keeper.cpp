#include "recorder/file_keeper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/errno_text.h"
#include "recorder/naming.h"

namespace recorder {

namespace {

constexpr std::size_t COPY_CHUNK = 1 << 20;

// The copy's name: the file's own, then " (2)", " (3)"… before the extension.
std::string copy_name(const std::filesystem::path& name, int copy) {
    if (copy == 1) return name.string();
    return fmt::format("{} ({}){}", name.stem().string(), copy, name.extension().string());
}

// Copies the first `size` bytes of `from` into `to`. Return: 0, or the errno value of the failure.
int copy_bytes(int from, int to, std::uint64_t size) {
    std::vector<char> chunk(COPY_CHUNK);
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
        const ssize_t got = ::pread(from, chunk.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;  // the file shrank under us
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, chunk.data() + put, static_cast<std::size_t>(got - put),
                                       static_cast<off_t>(at) + put);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return ENOSPC;
            put += n;
        }
        at += static_cast<std::uint64_t>(got);
    }
    return 0;
}

}  // namespace

FileKeeper::FileKeeper(int file, const FilePlace* place) : own_(::fcntl(file, F_DUPFD_CLOEXEC, 0)) {
    if (place != nullptr && own_) {
        path_ = place->path;
        fallback_ = place->fallback;
        watched_ = true;
        next_look_ = std::chrono::steady_clock::now() + KEEPER_LOOK_EVERY;
    }
}

bool FileKeeper::gone() const {
    struct stat held {};
    if (::fstat(own_.get(), &held) != 0) return false;  // nothing to copy from
    if (held.st_nlink == 0) return true;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) return true;
    return named.st_dev != held.st_dev || named.st_ino != held.st_ino;
}

void FileKeeper::look(int file) {
    if (!watched_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_look_) return;
    const bool kept = !gone() || bring_back(file).has_value();
    next_look_ = now + (kept ? KEEPER_LOOK_EVERY : KEEPER_RETRY_AFTER);
}

std::expected<void, std::string> FileKeeper::keep() {
    if (!watched_ || !gone()) return {};
    return bring_back(-1);
}

std::expected<void, std::string> FileKeeper::bring_back(int live) {
    struct stat held {};
    if (::fstat(own_.get(), &held) != 0)
        return std::unexpected(fmt::format("non sauvegardé, dossier disparu ({})",
                                           platform::errno_text(errno, platform::FileAccess::Write)));
    const auto size = static_cast<std::uint64_t>(held.st_size);
    const auto name = path_.filename();
    int error = 0;
    for (const auto& folder : {path_.parent_path(), fallback_}) {
        if (folder.empty()) continue;
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made) {
            error = made.value();
            continue;
        }
        auto created = create_new_file(folder, [&](int copy) { return copy_name(name, copy); });
        if (!created) {
            error = created.error();
            continue;
        }
        auto& [copy, copy_path] = *created;
        error = copy_bytes(own_.get(), copy.get(), size);
        if (error == 0 && live >= 0) {
            // The writer goes on at the same position in the copy, through the same descriptor.
            const off_t at = ::lseek(live, 0, SEEK_CUR);
            if (at < 0 || ::lseek(copy.get(), at, SEEK_SET) < 0 || ::dup3(copy.get(), live, O_CLOEXEC) < 0)
                error = errno;
        }
        if (error != 0) {
            ::unlink(copy_path.c_str());
            continue;
        }
        own_ = std::move(copy);
        path_ = std::move(copy_path);
        rescued_ = true;
        return {};
    }
    return std::unexpected(
        fmt::format("non sauvegardé, dossier disparu ({})", platform::errno_text(error, platform::FileAccess::Write)));
}

}  // namespace recorder
