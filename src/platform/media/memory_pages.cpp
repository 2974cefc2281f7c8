/*
 * Rounds a buffer inward to whole 2 MB pages to ask madvise for huge pages, and outward to whole
 * system pages to have them populated for writing.
 */
#include "platform/media/memory_pages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; Debian 12's headers may predate it
#endif

namespace platform {

namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounds inward to 2 MB boundaries: start 0x1F0000 with 4 MB gives first 0x200000 and end
    // 0x400000, so only that one whole huge page is advised.
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
    if (bytes < HUGE_PAGE || end <= first) return;
    // Only advice: on failure the kernel keeps using 4 KB pages.
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

bool fault_in(void* data, std::size_t bytes) {
    if (bytes == 0) return true;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = start & ~(page - 1);
    // Rounds outward, so partly covered pages at either end are populated too.
    const std::uintptr_t end = (start + bytes + page - 1) & ~(page - 1);
    return ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
}

}  // namespace platform
