// Waveform overview: one point per 256 mono samples for the deck views.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace analysis {

// peak (largest |x|), rms, low share (energy below about 200 Hz / total energy, 0..1;
// 0 for a silent block).
using WaveformPoint = std::array<float, 3>;

inline constexpr std::size_t WAVEFORM_BLOCK = 256;

// Coefficient of the one-pole 200 Hz low-pass (2 pi 200 = 1256.6371). Pre: rate > 0.
float waveform_lowpass(std::uint32_t rate);

// Running sums of one block; the low-pass state `y` runs on across blocks.
struct BlockSums {
    float y = 0.0f, peak = 0.0f, sum = 0.0f, lowsum = 0.0f;

    // One sample, through the low-pass of coefficient a (waveform_lowpass).
    void add(float v, float a) {
        y = (v - y) * a + y;
        const float mag = std::fabs(v);
        peak = peak < mag ? mag : peak;
        sum += v * v;
        lowsum += y * y;
    }

    // The point of the m samples added since the last take; the sums start again.
    WaveformPoint take(std::size_t m);
};

// Pre: `mono` holds one sample per frame, (L + R) * 0.5; rate > 0.
// Return: ceil(n / 256) points; point i covers samples 256 i .. 256 i + 255, the last
// one what remains. The low-pass state runs across blocks. Pure; any thread.
std::vector<WaveformPoint> waveform(std::span<const float> mono, std::uint32_t rate);

}  // namespace analysis
