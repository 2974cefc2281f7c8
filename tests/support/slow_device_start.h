// Holds a sound stream's start back, as a machine too busy to run the stream's callback thread
// does: while a SlowDeviceStart lives, the next thread that PortAudio starts waits for the given
// time before it runs, and cannot be cancelled meanwhile (the scheduler is not running it).
//
// The test program defines pthread_create itself and exports it (CMakeLists.txt), so that
// PortAudio's calls reach this definition, which then calls the system's own.
#pragma once

#include <chrono>

namespace support {

class SlowDeviceStart {
public:
    explicit SlowDeviceStart(std::chrono::milliseconds delay);
    ~SlowDeviceStart();
    SlowDeviceStart(const SlowDeviceStart&) = delete;
    SlowDeviceStart& operator=(const SlowDeviceStart&) = delete;
};

}  // namespace support
