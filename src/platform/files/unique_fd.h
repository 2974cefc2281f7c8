// Ownership of one POSIX file descriptor.
#pragma once

#include <expected>
#include <system_error>

namespace platform {

// Owns one open file descriptor; closes it when dropped. A negative value owns nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership. Return: the descriptor (negative when none was owned).
    int release();
    // Closes the descriptor now; closing nothing succeeds. After a failure the descriptor is
    // released anyway and never retried. Return: the system's error when close() failed (it can
    // report a delayed write error); its message() is the system's text.
    std::expected<void, std::error_code> close();

private:
    int fd_ = -1;
};

}  // namespace platform
