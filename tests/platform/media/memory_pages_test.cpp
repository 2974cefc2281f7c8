// Faulting in and huge pages for large buffers, read back from the kernel's page tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/media/memory_pages.h"

namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

// An anonymous private mapping, unmapped when dropped.
struct Mapping {
    std::size_t size;
    std::uint8_t* data;
    explicit Mapping(std::size_t bytes)
        : size(bytes),
          data(static_cast<std::uint8_t*>(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ~Mapping() { ::munmap(data, size); }
};

// Pages of [from, to) that are present in memory.
std::size_t resident_pages(const Mapping& m, std::size_t from, std::size_t to) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> present((m.size + page - 1) / page);
    if (::mincore(m.data, m.size, present.data()) != 0) return 0;
    std::size_t n = 0;
    for (std::size_t p = from / page; p < (to + page - 1) / page; ++p) n += present[p] & 1;
    return n;
}

TEST(MemoryPages, FaultInMakesExactlyTheRangePresentAndKeepsItsBytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    Mapping m(16 * MB);
    ASSERT_NE(m.data, MAP_FAILED);
    // 4 KB pages whatever the system's default, so that the count below is exact.
    ASSERT_EQ(::madvise(m.data, m.size, MADV_NOHUGEPAGE), 0);
    std::memset(m.data + 4 * MB, 0x5A, 100);  // written before: must survive

    // An unaligned range: the pages that hold it, and no others.
    ASSERT_TRUE(platform::fault_in(m.data + 4 * MB + 10, 2 * MB));
    EXPECT_EQ(resident_pages(m, 4 * MB, 6 * MB + page), 2 * MB / page + 1);
    EXPECT_EQ(resident_pages(m, 0, 4 * MB), 0u);
    EXPECT_EQ(resident_pages(m, 6 * MB + page, m.size), 0u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(m.data[4 * MB + i], 0x5A);
    EXPECT_EQ(m.data[4 * MB + 100], 0);
    EXPECT_EQ(m.data[6 * MB], 0);
}

TEST(MemoryPages, HugePagesAreAskedForTheAlignedInteriorOnly) {
    Mapping m(16 * MB);
    ASSERT_NE(m.data, MAP_FAILED);
    // Advice over an unaligned range must succeed on its aligned part and leave the
    // rest alone; the kernel lists the advised region as its own mapping with "hg".
    platform::advise_huge_pages(m.data + 100, 12 * MB);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    const auto start = reinterpret_cast<std::uintptr_t>(m.data);
    const std::uintptr_t first = (start + 100 + 2 * MB - 1) & ~(2 * MB - 1);
    bool in_advised = false, advised = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2) in_advised = lo == first;  // a mapping's first line
        if (in_advised && line.rfind("VmFlags:", 0) == 0) advised = line.find(" hg") != std::string::npos;
    }
    EXPECT_TRUE(advised);
    // Too small for a huge page: nothing asked, nothing broken.
    platform::advise_huge_pages(m.data, 4096);
}

}  // namespace
