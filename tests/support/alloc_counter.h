// Counts heap allocations and frees made on the calling thread while a
// CountAllocations is alive: global operator new/delete and the C allocator
// (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign, free), so that
// libraries that allocate with malloc are caught too. In a sanitizer build the C
// allocator belongs to the sanitizer and only operator new/delete are counted.
#pragma once

#include <cstddef>

namespace test_support {

struct AllocCounts {
    std::size_t allocations = 0;
    std::size_t frees = 0;
};

class CountAllocations {
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
    // What this thread allocated and freed since construction.
    AllocCounts counts() const;
};

// False in sanitizer builds, where malloc and free are not counted.
bool counts_c_allocator();

}  // namespace test_support
