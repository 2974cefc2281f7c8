// The shared FFT plan and the threads that use it: a key is read on a detached load thread, which
// may still be computing when the program ends (the DJ quits during a load).
#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <cstdlib>
#include <thread>

#include "platform/dsp/fft.h"

namespace {

TEST(Fft8192, AnImpulseGivesAFlatSpectrum) {
    platform::Fft8192 fft;
    auto data = fft.buffer();
    for (auto& x : data) x = {0.0f, 0.0f};
    data[0] = {1.0f, 0.0f};
    fft.forward();
    for (std::size_t k = 0; k < data.size(); k += 511) EXPECT_NEAR(std::abs(data[k]), 1.0f, 1e-5f) << k;
}

TEST(Fft8192DeathTest, ThePlanOutlivesTheEndOfTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> rounds{0};
            std::thread([&rounds] {
                platform::Fft8192 fft;
                for (;;) {
                    for (auto& x : fft.buffer()) x = {0.5f, -0.25f};
                    fft.forward();
                    rounds.fetch_add(1);
                }
            }).detach();
            while (rounds.load() < 10) std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
