#include "recorder/buffered_writer.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <unistd.h>

namespace recorder {

std::string write_error(int error) { return fmt::format("écriture : {}", std::strerror(error)); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        (void)close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { (void)close(); }

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

std::expected<void, std::string> UniqueFd::close() {
    if (fd_ < 0) return {};
    int fd = release();
    // After close() fails the descriptor is released anyway; it is never retried.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(write_error(errno));
    return {};
}

BufferedWriter::BufferedWriter(UniqueFd file, std::size_t capacity) : file_(std::move(file)), capacity_(capacity) {
    buffer_.reserve(capacity_);
}

BufferedWriter::~BufferedWriter() {
    if (file_) (void)flush();
}

std::expected<void, std::string> BufferedWriter::write_all(const std::uint8_t* data, std::size_t size) {
    if (!file_) return std::unexpected(write_error(EBADF));
    while (size > 0) {
        ssize_t n = ::write(file_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(write_error(errno));
        }
        if (n == 0) return std::unexpected(write_error(ENOSPC));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= capacity_) return write_all(bytes.data(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

std::expected<void, std::string> BufferedWriter::flush() {
    if (buffer_.empty()) return {};
    auto written = write_all(buffer_.data(), buffer_.size());
    // On failure the bytes stay buffered: dropping the writer tries them once more.
    if (written) buffer_.clear();
    return written;
}

std::expected<void, std::string> BufferedWriter::seek(std::uint64_t offset) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (!file_) return std::unexpected(write_error(EBADF));
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(write_error(errno));
    return {};
}

std::expected<void, std::string> BufferedWriter::close() {
    buffer_.clear();
    return file_.close();
}

}  // namespace recorder
