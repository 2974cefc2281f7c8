#pragma once
// Running the decoding of a crafted file in a test with a bound: a decoder that loops for ever
// stops the whole test program instead of holding the run until its time limit.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <utility>

namespace testing_support {

// Runs `work` on a thread of its own; when it has not ended after `hang`, fails the test and stops
// the program. Return: its result and the processor time the whole process spent meanwhile (which a
// busy machine stretches little, unlike the wall time).
template <class Work>
auto within(std::chrono::seconds hang, Work work) {
    const std::clock_t cpu_start = std::clock();
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(hang) != std::future_status::ready) {
        ADD_FAILURE() << "hangs";
        std::abort();
    }
    auto result = running.get();
    return std::pair{std::move(result), static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

}  // namespace testing_support
