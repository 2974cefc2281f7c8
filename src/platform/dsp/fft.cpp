#include "platform/dsp/fft.h"

#include <new>

#include <fftw3.h>

namespace platform {

std::mutex& fftw_plan_mutex() {
    static std::mutex m;
    return m;
}

namespace {

struct SharedPlan {
    fftwf_plan plan = nullptr;
    SharedPlan() {
        std::lock_guard lock(fftw_plan_mutex());
        // In place on an aligned scratch buffer; new-array execution then needs the
        // same alignment, which fftwf_malloc gives every buffer.
        auto* scratch = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * Fft8192::SIZE));
        if (!scratch) return;
        plan = fftwf_plan_dft_1d(static_cast<int>(Fft8192::SIZE), scratch, scratch, FFTW_FORWARD, FFTW_ESTIMATE);
        fftwf_free(scratch);
    }
    SharedPlan(const SharedPlan&) = delete;
    SharedPlan& operator=(const SharedPlan&) = delete;
};

// Never destroyed: a detached load thread may still be reading a key while the process ends, and
// the end of the process would otherwise free the plan under it.
fftwf_plan shared_plan() {
    static SharedPlan& shared = *new SharedPlan;
    if (!shared.plan) throw std::bad_alloc();
    return shared.plan;
}

}  // namespace

void Fft8192::Free::operator()(std::complex<float>* p) const { fftwf_free(p); }

Fft8192::Fft8192() {
    auto* p = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(std::complex<float>) * SIZE));
    if (!p) throw std::bad_alloc();
    data_.reset(p);
    shared_plan();
}

void Fft8192::forward() {
    auto* d = reinterpret_cast<fftwf_complex*>(data_.get());
    fftwf_execute_dft(shared_plan(), d, d);
}

}  // namespace platform
