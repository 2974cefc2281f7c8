// Waveform overview: one point per 256 mono samples for the deck views.
#pragma once

#include <array>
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

// The point of one block from its sums over m samples.
WaveformPoint waveform_point(float peak, float sum, float lowsum, std::size_t m);

// Pre: `mono` holds one sample per frame, (L + R) * 0.5; rate > 0.
// Return: ceil(n / 256) points; point i covers samples 256 i .. 256 i + 255, the last
// one what remains. The low-pass state runs across blocks. Pure; any thread.
std::vector<WaveformPoint> waveform(std::span<const float> mono, std::uint32_t rate);

}  // namespace analysis
