// Test signals and measurements for the filter tests.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace fx_test {

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

// Gain in dB of `process` (one sample in, one out, state kept between calls)
// for a unit sine at `hz`: settles for `settle` seconds, then projects the
// output on sin and cos over a whole number of periods.
inline double measured_gain_db(const std::function<float(float)>& process, double hz, double rate,
                               double settle = 0.6) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const long warm = static_cast<long>(settle * rate);
    const double periods = std::max(20.0, std::ceil(0.5 * hz));
    const long n = std::lround(periods * rate / hz);
    double s = 0, c = 0;
    for (long t = 0; t < warm + n; ++t) {
        const float y = process(static_cast<float>(std::sin(w * static_cast<double>(t))));
        if (t >= warm) {
            s += y * std::sin(w * static_cast<double>(t));
            c += y * std::cos(w * static_cast<double>(t));
        }
    }
    return db(2.0 * std::hypot(s, c) / static_cast<double>(n));
}

// Double-precision cookbook coefficients (b0, b1, b2, a0, a1, a2), not normalised.
struct Coefs {
    double b0, b1, b2, a0, a1, a2;

    double gain_db(double hz, double rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
        const std::complex<double> z2 = z1 * z1;
        return db(std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2)));
    }
};

inline Coefs ref_peaking(double f0, double gain_db, double q, double rate) {
    const double a = std::pow(10.0, gain_db / 40.0), w0 = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w0) / (2 * q), cw = std::cos(w0);
    return {1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a};
}

inline Coefs ref_low_shelf(double f0, double gain_db, double rate) {
    const double a = std::pow(10.0, gain_db / 40.0), w0 = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w0) / 2 * std::sqrt(2.0), cw = std::cos(w0), k = 2 * std::sqrt(a) * alpha;
    return {a * ((a + 1) - (a - 1) * cw + k), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - k),
            (a + 1) + (a - 1) * cw + k, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - k};
}

inline Coefs ref_high_shelf(double f0, double gain_db, double rate) {
    const double a = std::pow(10.0, gain_db / 40.0), w0 = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w0) / 2 * std::sqrt(2.0), cw = std::cos(w0), k = 2 * std::sqrt(a) * alpha;
    return {a * ((a + 1) + (a - 1) * cw + k), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - k),
            (a + 1) - (a - 1) * cw + k, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - k};
}

inline Coefs ref_band_pass(double f0, double q, double rate) {
    const double w0 = 2 * std::numbers::pi * f0 / rate, alpha = std::sin(w0) / (2 * q);
    return {alpha, 0, -alpha, 1 + alpha, -2 * std::cos(w0), 1 - alpha};
}

}  // namespace fx_test
