/*
 * Moves hand the descriptor over through release(), which leaves the source at -1, so only one
 * owner ever closes it. The destructor and move assignment drop any close error.
 */
#include "platform/files/unique_fd.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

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

std::expected<void, std::error_code> UniqueFd::close() {
    if (fd_ < 0) return {};
    if (::close(release()) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

}  // namespace platform
