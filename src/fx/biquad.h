// Second-order filter sections (RBJ cookbook designs) in 32-bit float, run in
// transposed direct form II. Designs may run on any thread; run() is
// real-time safe (audio thread, lock-free, no allocation).
#pragma once

namespace fx {

// The two state values of one channel of a section.
struct BiquadState {
    float s1 = 0;
    float s2 = 0;
};

// Coefficients already divided by a0. All zero until designed.
struct Biquad {
    float b0 = 0;
    float b1 = 0;
    float b2 = 0;
    float a1 = 0;
    float a2 = 0;

    // One sample through the section; `s` is the state of that channel.
    float run(BiquadState& s, float x) const {
        const float y = b0 * x + s.s1;
        s.s1 = b1 * x - a1 * y + s.s2;
        s.s2 = b2 * x - a2 * y;
        return y;
    }
};

// A section with its left and right states.
struct StereoSection {
    Biquad c;
    BiquadState l;
    BiquadState r;

    void run(float& left, float& right) {
        left = c.run(l, left);
        right = c.run(r, right);
    }
};

// High shelf, slope S = 1: 0 dB at DC, gain_db towards the Nyquist frequency.
Biquad high_shelf(float f0, float gain_db, float rate);
// Low shelf, slope S = 1: gain_db at DC, 0 dB towards the Nyquist frequency.
Biquad low_shelf(float f0, float gain_db, float rate);
// Peaking EQ with alpha = sin(w0) / two_q (two_q = 2 × Q).
Biquad peaking(float f0, float gain_db, float two_q, float rate);
// Band-pass with constant 0 dB peak gain and alpha = sin(w0) × alpha_scale (= 1 / (2 × Q)).
Biquad band_pass(float f0, float alpha_scale, float rate);

}  // namespace fx
