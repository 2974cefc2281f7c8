// The per-hop log energies that tempo detection starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace analysis {

struct BeatEnvelopes {
    std::vector<float> low;   // ln(mean energy of the 150 Hz low-passed signal + 1e-9), one per hop
    std::vector<float> full;  // ln(mean energy of the signal + 1e-9), one per hop
};

// Hop length in samples: max(64, floor(rate / 172)); 256 at 44.1 kHz.
std::size_t beat_hop(std::uint32_t rate);

// Coefficient of the one-pole 150 Hz low-pass (2 pi 150 = 942.47784). Pre: rate > 0.
float beat_lowpass(std::uint32_t rate);

// Both envelopes over hops of beat_hop(rate) samples (the last hop may be shorter);
// the low-pass state runs through the whole signal. Pure; any thread. Pre: rate > 0.
BeatEnvelopes beat_envelopes(std::span<const float> mono, std::uint32_t rate);

// Running sums of one hop; the low-pass state `y` runs on across hops.
struct HopSums {
    float y = 0.0f, low = 0.0f, full = 0.0f;

    // One sample, through the low-pass of coefficient b (beat_lowpass).
    void add(float v, float b) {
        y = y + (v - y) * b;
        low += y * y;
        full += v * v;
    }

    // Appends the values of the m samples added since the last take; the sums start again.
    void take(BeatEnvelopes& env, std::size_t m);
};

}  // namespace analysis
