// Peak resident memory of one piece of work, as a user's machine feels it: the high-water mark of
// the process while it runs, above what the process held before it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench_support {

// A "kB" field of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when absent.
inline long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

// Runs `work` (which returns whether it succeeded). Return: its peak memory above what the process
// held before it, in MB; -1 when it failed or the kernel does not let the high-water mark be reset.
template <typename Work>
double peak_mb(Work&& work) {
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        if (!clear) return -1;
    }
    const long before = status_kb("VmRSS:");
    const bool ok = work();
    const long peak = status_kb("VmHWM:");
    if (!ok || before < 0 || peak < 0) return -1;
    return static_cast<double>(peak - before) / 1024.0;
}

}  // namespace bench_support
