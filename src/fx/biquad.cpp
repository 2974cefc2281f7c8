/*
 * Designs second-order sections from a centre frequency, gain and sample rate: each turns the
 * frequency into an angle and the gain into an amplitude, forms six coefficients, then divides
 * five by a0 and drops it, so Biquad::run needs no a0.
 */
#include "fx/biquad.h"

#include <cmath>

namespace fx {

namespace {

struct Angle {
    float sin;
    float cos;
};

// w0 = (2π × f0) / rate, the product 2π × f0 rounded once to a 32-bit float.
Angle angle(float f0, float rate) {
    // 2π × f0 is formed in double and rounded once to float before dividing by the rate; 1000 Hz
    // at 44100 Hz gives w0 of about 0.1425.
    const float two_pi_f0 = static_cast<float>(6.283185307179586 * static_cast<double>(f0));
    const float w0 = two_pi_f0 / rate;
    return {std::sin(w0), std::cos(w0)};
}

// A = 10^(dB / 40): +6 dB gives about 1.41, and 0 dB gives 1, which makes both shelves and the
// peaking section flat.
float amplitude(float gain_db) { return std::pow(10.0f, gain_db / 40.0f); }

Biquad normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Shelf slope S = 1: alpha = sin(w0) / 2 × √2.
float shelf_alpha(float sin_w0) { return sin_w0 / 2.0f * 1.4142135f; }

}  // namespace

Biquad high_shelf(float f0, float gain_db, float rate) {
    const Angle w = angle(f0, rate);
    const float a = amplitude(gain_db);
    const float k = 2.0f * std::sqrt(a) * shelf_alpha(w.sin);
    return normalised(a * ((a + 1) + (a - 1) * w.cos + k),
                      -2 * a * ((a - 1) + (a + 1) * w.cos),
                      a * ((a + 1) + (a - 1) * w.cos - k),
                      (a + 1) - (a - 1) * w.cos + k,
                      2 * ((a - 1) - (a + 1) * w.cos),
                      (a + 1) - (a - 1) * w.cos - k);
}

Biquad low_shelf(float f0, float gain_db, float rate) {
    const Angle w = angle(f0, rate);
    const float a = amplitude(gain_db);
    const float k = 2.0f * std::sqrt(a) * shelf_alpha(w.sin);
    return normalised(a * ((a + 1) - (a - 1) * w.cos + k),
                      2 * a * ((a - 1) - (a + 1) * w.cos),
                      a * ((a + 1) - (a - 1) * w.cos - k),
                      (a + 1) + (a - 1) * w.cos + k,
                      -2 * ((a - 1) + (a + 1) * w.cos),
                      (a + 1) + (a - 1) * w.cos - k);
}

Biquad peaking(float f0, float gain_db, float two_q, float rate) {
    const Angle w = angle(f0, rate);
    const float a = amplitude(gain_db);
    const float alpha = w.sin / two_q;
    return normalised(1 + alpha * a, -2 * w.cos, 1 - alpha * a,
                      1 + alpha / a, -2 * w.cos, 1 - alpha / a);
}

Biquad band_pass(float f0, float alpha_scale, float rate) {
    const Angle w = angle(f0, rate);
    const float alpha = w.sin * alpha_scale;
    // With the analysers' scale of 0.125, alpha = sin(w0) / 8, a Q of 4; b1 is 0 because this
    // band-pass has no middle feed-forward term.
    return normalised(alpha, 0, -alpha, 1 + alpha, -2 * w.cos, 1 - alpha);
}

}  // namespace fx
