// Subnormal floats cost the CPU up to a hundred times a normal operation, and
// the DSP here produces them routinely: gates and filter states decaying
// towards 0, delay lines ringing out. While a FlushDenormals lives, the calling
// thread treats subnormal inputs as 0 and flushes subnormal results to 0.
// Audio thread: construct one at the top of each render callback. Lock-free,
// no allocation; restores the previous mode on destruction.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cstdint>

namespace fx {

class FlushDenormals {
public:
    FlushDenormals() {
#if defined(__SSE__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
        const std::uint64_t flushed = saved_ | (std::uint64_t{1} << 24);
        __asm__ volatile("msr fpcr, %0" : : "r"(flushed));
#endif
    }
    ~FlushDenormals() {
#if defined(__SSE__)
        _mm_setcsr(saved_);
#elif defined(__aarch64__)
        __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
#endif
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__SSE__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_ = 0;
#else
    std::uint64_t saved_ = 0;
#endif
};

}  // namespace fx
