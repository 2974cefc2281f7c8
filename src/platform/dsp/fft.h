// Forward complex FFT of size 8192 over FFTW (single precision), unnormalised.
//
// FFTW's planner is not thread-safe: every plan in the program is made under
// fftw_plan_mutex(). The one plan of this size is made on first use and shared
// until the process has ended (threads still computing as it ends included);
// executing it is thread-safe, each caller brings its own buffer. Not on the audio
// thread (the first call plans and allocates).
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>

namespace platform {

// Held by anyone who makes or destroys an FFTW plan.
std::mutex& fftw_plan_mutex();

class Fft8192 {
public:
    static constexpr std::size_t SIZE = 8192;

    Fft8192();  // allocates the buffer (SIMD-aligned) and makes sure the plan exists

    std::span<std::complex<float>, SIZE> buffer() { return std::span<std::complex<float>, SIZE>(data_.get(), SIZE); }

    // In place: buffer() holds the input before, its DFT after.
    void forward();

private:
    struct Free { void operator()(std::complex<float>* p) const; };
    std::unique_ptr<std::complex<float>, Free> data_;
};

}  // namespace platform
