#pragma once
// Reading what the test program and its picture workers hold: the memory fields the kernel keeps
// for this process, and the wait for the workers to finish what they decode.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/image/picture_workers.h"

namespace testing_support {

// A "kB" field of /proc/self/status ("VmHWM:", "VmRSS:"), in MB; -1 when absent.
inline double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::string(field).size()) / 1024.0;
    }
    return -1;
}

inline double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Waits until no worker decodes any more: the covers' work is over, however it ended.
// Return: false when some worker is still busy after 100 s.
inline bool picture_workers_idle() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 100s;
    while (platform::PictureWorkers::shared().busy() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace testing_support
