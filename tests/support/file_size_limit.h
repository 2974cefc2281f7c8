// Test helper: a full disk, even for root. While the helper lives, no file of this process may
// grow past `bytes`, as on a disk with that much room left: write() then fails with EFBIG (which
// the program reports as "disque plein") instead of raising SIGXFSZ, which is ignored meanwhile.
// Keep its scope to the calls that should meet the full disk.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace test_support {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &saved_signal_);
        ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        const struct rlimit limit {bytes, saved_limit_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        ::sigaction(SIGXFSZ, &saved_signal_, nullptr);
    }
    // Whether the limit holds.
    bool ok() const { return ok_; }

private:
    struct sigaction saved_signal_ {};
    struct rlimit saved_limit_ {};
    bool ok_ = false;
};

}  // namespace test_support
