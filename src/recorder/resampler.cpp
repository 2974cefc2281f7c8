#include "recorder/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace recorder {

namespace {
constexpr int HALF = 24;  // taps each side: i = -23 .. 24
}

Resampler::Resampler(std::uint32_t input_rate, std::uint32_t output_rate)
    : history_(2 * HALF, 0.0f),
      step_(static_cast<double>(input_rate) / output_rate),
      cutoff_(std::min(1.0, static_cast<double>(output_rate) / input_rate) * 0.96),
      bypass_(input_rate == output_rate) {
    constexpr double pi = std::numbers::pi;
    sinc_cos_ = std::cos(pi * cutoff_);
    sinc_sin_ = std::sin(pi * cutoff_);
    win_cos_ = std::cos(pi / HALF);
    win_sin_ = std::sin(pi / HALF);
}

void Resampler::process(std::span<const float> block, std::vector<float>& out) {
    if (bypass_) {
        out.insert(out.end(), block.begin(), block.end());
        return;
    }
    history_.insert(history_.end(), block.begin(), block.begin() + (block.size() & ~std::size_t{1}));
    constexpr double pi = std::numbers::pi;
    const double pc = pi * cutoff_;
    const float* h = history_.data();
    const double frames = static_cast<double>(history_.size() / 2);

    while (frames > pos_ + HALF) {
        const auto f = static_cast<std::ptrdiff_t>(std::floor(pos_));
        const double x0 = static_cast<double>(f - (HALF - 1)) - pos_;  // distance of tap i = -23
        // Tap by tap: the sinc's sine and the window's cosine of x advance by a fixed
        // angle, so both are carried by rotation from their value at the first tap.
        double s_sin = std::sin(pc * x0), s_cos = std::cos(pc * x0);
        double w_cos = std::cos(pi * x0 / HALF), w_sin = std::sin(pi * x0 / HALF);
        double sum_w = 0.0, sum_l = 0.0, sum_r = 0.0;
        const float* tap = h + 2 * (f - (HALF - 1));
        for (int k = 0; k < 2 * HALF; ++k, tap += 2) {
            const double x = x0 + k;
            if (std::abs(x) < HALF) {
                // sin(pi c x) / (pi c x), 1 at x = 0.
                const double s = std::abs(x) < 1e-9 ? 1.0 : s_sin / (pc * x);
                // Blackman over x = -24 .. 24: 0.42 - 0.5 cos(2 pi u) + 0.08 cos(4 pi u)
                // with u = (x / 24 + 1) / 2, i.e. 0.42 + 0.5 cos(pi x / 24) + 0.08 cos(pi x / 12).
                const double w = 0.42 + 0.5 * w_cos + 0.08 * (2.0 * w_cos * w_cos - 1.0);
                const double weight = w * s;
                sum_w += weight;
                sum_l += weight * tap[0];
                sum_r += weight * tap[1];
            }
            const double ns = s_sin * sinc_cos_ + s_cos * sinc_sin_;
            s_cos = s_cos * sinc_cos_ - s_sin * sinc_sin_;
            s_sin = ns;
            const double nw = w_cos * win_cos_ - w_sin * win_sin_;
            w_sin = w_sin * win_cos_ + w_cos * win_sin_;
            w_cos = nw;
        }
        out.push_back(static_cast<float>(sum_l / sum_w));
        out.push_back(static_cast<float>(sum_r / sum_w));
        pos_ += step_;
    }

    const auto d = static_cast<std::ptrdiff_t>(std::floor(pos_));
    if (d >= HALF + 1) {
        history_.erase(history_.begin(), history_.begin() + 2 * (d - HALF));
        pos_ -= static_cast<double>(d - HALF);
    }
}

}  // namespace recorder
