// Test helper: file permissions that hold even for root. While a FilePermissionsHold lives, the
// calling thread has CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of its effective set, so that a
// file of mode 000 refuses to be opened (EACCES) as it does for a user; both are put back when it
// ends. Capabilities belong to each thread: only calls made on the same thread meet the refusal.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

class FilePermissionsHold {
public:
    FilePermissionsHold() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            lowered[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        }
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    FilePermissionsHold(const FilePermissionsHold&) = delete;
    FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;
    ~FilePermissionsHold() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    // Whether the thread now meets file permissions.
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

}  // namespace test_support
