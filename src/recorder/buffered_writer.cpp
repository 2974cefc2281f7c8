/*
 * Collects small writes in a byte vector of at most `capacity_` bytes and sends them to the
 * descriptor through write_all, which loops until every byte is written and retries interrupted
 * calls. write, flush and seek all reach the file through flush or write_all, and flush keeps
 * whatever did not reach the file so that a later flush or the destructor can try it again. Every
 * error comes back as a write_error message, which is_full_disk recognises by comparing the text.
 */
#include "recorder/buffered_writer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/files/errno_text.h"

namespace recorder {

std::string write_error(int error) {
    return fmt::format("écriture : {}", platform::errno_text(error, platform::FileAccess::Write));
}

bool is_full_disk(const std::string& message) {
    // ENOSPC, EDQUOT and EFBIG all read "disque plein".
    return message == write_error(ENOSPC);
}

BufferedWriter::BufferedWriter(platform::UniqueFd file, std::size_t capacity)
    : file_(std::move(file)), capacity_(capacity) {
    buffer_.reserve(capacity_);
}

BufferedWriter::~BufferedWriter() {
    // A destructor cannot return an error, so the flush result is dropped. The flush is only tried
    // while the writer still holds a file.
    if (file_) (void)flush();
}

std::expected<void, std::string> BufferedWriter::write_all(const std::uint8_t* data, std::size_t size,
                                                           std::size_t& written) {
    written = 0;
    if (!file_) return std::unexpected(write_error(EBADF));
    while (size > 0) {
        ssize_t n = ::write(file_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(write_error(errno));
        }
        // If write returned zero for a nonzero size, the loop would spin forever, so that case is
        // reported as a full disk.
        if (n == 0) return std::unexpected(write_error(ENOSPC));
        data += n;
        size -= static_cast<std::size_t>(n);
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
    // Example with capacity 8192: 8000 buffered bytes plus 300 new ones flushes the 8000 first,
    // then buffers the 300. If that flush fails, the new bytes are not taken at all.
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    std::size_t written = 0;
    // A chunk at least as large as the buffer goes straight to the file. The flush above has
    // already emptied the buffer, so byte order is kept.
    if (bytes.size() >= capacity_) return write_all(bytes.data(), bytes.size(), written);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

std::expected<void, std::string> BufferedWriter::flush() {
    if (buffer_.empty()) return {};
    std::size_t written = 0;
    auto result = write_all(buffer_.data(), buffer_.size(), written);
    // On failure the rest stays buffered: dropping the writer tries it once more.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(written));
    return result;
}

std::expected<void, std::string> BufferedWriter::seek(std::uint64_t offset) {
    // The flush comes first so that buffered bytes land at the old position, not at `offset`.
    if (auto flushed = flush(); !flushed) return flushed;
    if (!file_) return std::unexpected(write_error(EBADF));
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(write_error(errno));
    return {};
}

std::expected<void, std::string> BufferedWriter::close() {
    // Unflushed bytes are dropped here, so nothing is left for the destructor to write.
    buffer_.clear();
    // Linux has closed the descriptor even when close() was interrupted.
    if (auto closed = file_.close(); !closed && closed.error() != std::errc::interrupted)
        return std::unexpected(write_error(closed.error().value()));
    return {};
}

}  // namespace recorder
