// Generated test signals (mono, 32-bit float).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace signals {

// A click track: each beat a 30 ms burst (a 1 kHz tick over a 60 Hz thump, decaying).
inline std::vector<float> clicks(double bpm, double first_s, double seconds, std::uint32_t rate) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double beat = 60.0 / bpm;
    for (double t0 = first_s; t0 < seconds; t0 += beat) {
        const auto start = static_cast<std::size_t>(std::llround(t0 * rate));
        for (std::size_t i = 0; i < rate * 3 / 100 && start + i < x.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = std::exp(-t / 0.008);
            x[start + i] += static_cast<float>(
                env * (0.5 * std::sin(2 * std::numbers::pi * 1000.0 * t) + 0.4 * std::sin(2 * std::numbers::pi * 60.0 * t)));
        }
    }
    return x;
}

// A sum of sines, each (frequency, amplitude).
inline std::vector<float> chord(const std::vector<std::pair<double, double>>& tones, double seconds,
                                std::uint32_t rate) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (const auto& [f, a] : tones) v += a * std::sin(2 * std::numbers::pi * f * t);
        x[i] = static_cast<float>(v);
    }
    return x;
}

}  // namespace signals
