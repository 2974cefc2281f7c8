// Large buffers written once, front to back: huge pages, and pages faulted in ahead.
//
// Each first write to a fresh 4 KB page costs a trip through the kernel, and in
// virtual machines that trip is slow (tens of microseconds): a decoded track of a few
// hundred megabytes spends more time there than in the decoder. Backed by 2 MB pages,
// the same buffer takes 512 times fewer faults; and faulted in by another thread just
// ahead of the writer, it takes none on the writer's side. Debian runs transparent
// huge pages in "madvise" mode, so a buffer gets them only when asked. Any thread
// except the audio thread (system calls).
#pragma once

#include <cstddef>

namespace platform {

// Asks for huge pages over the whole 2 MB-aligned part of [data, data + bytes), before
// its first write. A request the system refuses, or a buffer smaller than one huge
// page, changes nothing; the memory stays ordinary memory either way.
void advise_huge_pages(void* data, std::size_t bytes);

// Makes the pages that hold [data, data + bytes) present and writable now, without
// changing a byte of them: safe while another thread writes there. Pre: the range
// lies inside memory the process owns.
// Return: false when the system cannot do it (before Linux 5.14); nothing changed.
bool fault_in(void* data, std::size_t bytes);

}  // namespace platform
