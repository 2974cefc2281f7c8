/*
 * Replaces the global operator new and delete, and the C malloc family unless a sanitizer is
 * active, so that every call on a thread is counted while a CountAllocations object is live.
 * Constructing CountAllocations zeroes that thread's counts and starts counting, destroying it
 * stops counting, and counts() reads both totals. counts_c_allocator tells a test whether C
 * allocator calls are included.
 */
#include "support/alloc_counter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer owns the C allocator: only the C++ allocator is counted.
#define QUENZO_HOOK_C_ALLOCATOR 0
#else
#define QUENZO_HOOK_C_ALLOCATOR 1
#endif

#if QUENZO_HOOK_C_ALLOCATOR
extern "C" {
// glibc's own allocator entry points: the replacements call these, so they never call back into
// themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
#endif

namespace {

// Per thread, so allocations made on other threads never enter a test's counts.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;

inline void note_allocation() {
    if (counting) ++allocations;
}
inline void note_free(void* p) {
    // A null pointer is not counted, since freeing or deleting null releases nothing.
    if (counting && p != nullptr) ++frees;
}

#if QUENZO_HOOK_C_ALLOCATOR
inline void* raw_malloc(std::size_t size) { return __libc_malloc(size); }
inline void* raw_memalign(std::size_t align, std::size_t size) { return __libc_memalign(align, size); }
inline void raw_free(void* p) { __libc_free(p); }
#else
inline void* raw_malloc(std::size_t size) { return std::malloc(size); }
inline void* raw_memalign(std::size_t align, std::size_t size) {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc requires: align 64,
    // size 100 gives 128.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}
inline void raw_free(void* p) { std::free(p); }
#endif

void* counted_new(std::size_t size) {
    note_allocation();
    // A zero-byte new must still return a distinct non-null pointer, so one byte is requested.
    return raw_malloc(size == 0 ? 1 : size);
}

void* counted_aligned_new(std::size_t size, std::align_val_t align) {
    note_allocation();
    return raw_memalign(static_cast<std::size_t>(align), size == 0 ? 1 : size);
}

void counted_delete(void* p) {
    note_free(p);
    raw_free(p);
}

// Throwing forms of new wrap this to turn null into bad_alloc, while the nothrow forms pass null
// through.
void* or_throw(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace test_support {

CountAllocations::CountAllocations() {
    // Counts are zeroed before counting starts, so the constructor's own steps are never counted.
    allocations = 0;
    frees = 0;
    counting = true;
}

CountAllocations::~CountAllocations() { counting = false; }

AllocCounts CountAllocations::counts() const { return {allocations, frees}; }

bool counts_c_allocator() { return QUENZO_HOOK_C_ALLOCATOR != 0; }

}  // namespace test_support

#if QUENZO_HOOK_C_ALLOCATOR
extern "C" {
void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note_allocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    // Counted as one allocation and no free, whatever realloc does with p.
    note_allocation();
    return __libc_realloc(p, size);
}
void free(void* p) { counted_delete(p); }
int posix_memalign(void** out, std::size_t align, std::size_t size) {
    note_allocation();
    void* p = __libc_memalign(align, size);
    // On failure *out is left untouched and ENOMEM is returned.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t align, std::size_t size) {
    note_allocation();
    return __libc_memalign(align, size);
}
void* memalign(std::size_t align, std::size_t size) {
    note_allocation();
    return __libc_memalign(align, size);
}
}
#endif

void* operator new(std::size_t size) { return or_throw(counted_new(size)); }
void* operator new[](std::size_t size) { return or_throw(counted_new(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new(std::size_t size, std::align_val_t align) { return or_throw(counted_aligned_new(size, align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return or_throw(counted_aligned_new(size, align)); }
// Every delete form ignores size and alignment, because raw_free takes only the pointer.
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }
