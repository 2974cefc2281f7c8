// Transparent huge pages for large buffers that are written once, front to back.
//
// Each first write to a fresh 4 KB page costs a trip through the kernel, and in
// virtual machines that trip is slow (tens of microseconds): a decoded track of a few
// hundred megabytes spends more time there than in the decoder. Backed by 2 MB pages,
// the same buffer takes 512 times fewer faults. Debian runs transparent huge pages in
// "madvise" mode, so a buffer gets them only when asked. Any thread except the audio
// thread (a system call).
#pragma once

#include <cstddef>

namespace platform {

// Asks for huge pages over the whole 2 MB-aligned part of [data, data + bytes), before
// its first write. A request the system refuses, or a buffer smaller than one huge
// page, changes nothing; the memory stays ordinary memory either way.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace platform
