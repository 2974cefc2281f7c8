// Test helper: a disk that does not answer. While a HeldDisk lives, every fsync() of this process
// waits until release() (or the helper's end), as on a disk busy with another program's writes;
// the test reads how many are waiting. Keep its scope to the calls that should meet it.
//
// The test program defines fsync itself, ahead of the system's, so that the program's own calls
// reach this definition, which then calls the system's.
#pragma once

#include <chrono>

namespace support {

class HeldDisk {
public:
    HeldDisk();
    // Releases the disk.
    ~HeldDisk();
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    // Lets every waiting and later fsync() through.
    void release();
    // Whether an fsync() has come to the held disk since the helper was made, waiting for one at
    // most `bound`.
    bool reached(std::chrono::milliseconds bound) const;
};

}  // namespace support
