// The time-stretch layer: fixed announced delay, pitch shift at unchanged tempo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/dsp/stretcher.h"
#include "support/alloc_counter.h"

namespace {

// Sample rate in Hz for the tests at 44.1 kHz and for the sine fit below; at this rate 2 ms is
// 88.2 frames, the tolerance used in the shifted-impulse test.
constexpr std::uint32_t RATE = 44100;

// Runs `input` (interleaved stereo) through `s` in blocks of `block` frames.
std::vector<float> run(platform::Stretcher& s, const std::vector<float>& input, std::size_t block) {
    // The output has the input's size and each block hands back as many frames as it takes, so
    // frame k out lines up with frame k in and a delay is read as an index difference.
    std::vector<float> output(input.size(), 0.0f);
    const std::size_t frames = input.size() / 2;
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block is shorter when `block` does not divide the length: 20000 frames in
        // blocks of 512 give 39 full blocks and one of 32.
        const std::size_t n = std::min(block, frames - at);
        s.process(input.data() + 2 * at, n, output.data() + 2 * at, n);
    }
    return output;
}

// Stereo silence of `frames` frames but for one click at frame `at`.
std::vector<float> click(std::size_t frames, std::size_t at, float left, float right) {
    std::vector<float> x(2 * frames, 0.0f);
    // Interleaved layout: frame `at` holds its left sample at 2·at and its right one at 2·at + 1.
    x[2 * at] = left;
    x[2 * at + 1] = right;
    return x;
}

// Strict ">" keeps the earliest frame on a tie, so an all-silent channel gives frame 0.
std::size_t loudest_frame(const std::vector<float>& x, std::size_t channel) {
    std::size_t best = 0;
    for (std::size_t k = 0; k < x.size() / 2; ++k)
        if (std::abs(x[2 * k + channel]) > std::abs(x[2 * best + channel])) best = k;
    return best;
}

// Residual power (dB, relative to the signal) after the best fit of a sine at `freq`.
double sine_residual_db(const float* x, std::size_t stride, std::size_t n, double freq) {
    // Least-squares fit of v ≈ a·sin + b·cos: these sums form the 2×2 normal equations, and xx is
    // the signal's own energy.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, xx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 2 * std::numbers::pi * freq * static_cast<double>(i) / RATE;
        const double s = std::sin(w), c = std::cos(w), v = x[i * stride];
        ss += s * s, cc += c * c, sc += s * c, xs += v * s, xc += v * c, xx += v * v;
    }
    // Cramer's rule on [ss sc; sc cc]·[a b] = [xs xc].
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double res = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 2 * std::numbers::pi * freq * static_cast<double>(i) / RATE;
        const double e = x[i * stride] - a * std::sin(w) - b * std::cos(w);
        res += e * e;
    }
    // Residual energy over signal energy in dB: −40 means what the best-fitting sine leaves out
    // carries a ten-thousandth of the power.
    return 10 * std::log10(res / xx);
}

TEST(Stretcher, RefusesNoChannelsOrNoRate) {
    EXPECT_EQ(platform::Stretcher::create(0, RATE), nullptr);
    EXPECT_EQ(platform::Stretcher::create(2, 0), nullptr);
}

TEST(Stretcher, StartsAtFactorOneWithPositiveLatency) {
    auto s = platform::Stretcher::create(2, RATE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pitch_scale(), 1.0);
    // The impulse tests below add these two latencies to find where a click must come out.
    EXPECT_GT(s->input_latency() + s->output_latency(), 0u);
    EXPECT_EQ(s->channels(), 2u);
}

// The parameter is the block size in frames handed to each process call.
class StretcherImpulse : public testing::TestWithParam<std::size_t> {};

// An impulse comes out exactly input + output latency frames later, whatever the block size,
// and the channels stay apart.
TEST_P(StretcherImpulse, DelayIsTheAnnouncedLatency) {
    auto s = platform::Stretcher::create(2, RATE);
    ASSERT_NE(s, nullptr);
    const std::size_t latency = s->input_latency() + s->output_latency();
    const std::size_t at = 5000;
    // The click at frame 5000 is followed by the latency plus 8000 more frames, so its delayed
    // copy falls well inside the output.
    const auto in = click(at + latency + 8000, at, 1.0f, -0.5f);
    const auto out = run(*s, in, GetParam());
    EXPECT_EQ(loudest_frame(out, 0), at + latency);
    EXPECT_EQ(loudest_frame(out, 1), at + latency);
    // Left went in at 1.0 and right at −0.5: checking sign and level per channel catches swapped
    // or mixed channels.
    EXPECT_GT(out[2 * (at + latency)], 0.5f);
    EXPECT_LT(out[2 * (at + latency) + 1], -0.25f);
}

// 9000 frames is more than the click's position, so with that size the click arrives inside the
// first block.
INSTANTIATE_TEST_SUITE_P(BlockSizes, StretcherImpulse, testing::Values(64, 441, 512, 1000, 4096, 9000));

TEST(Stretcher, DelayAtOtherRates) {
    for (std::uint32_t rate : {48000u, 96000u}) {
        auto s = platform::Stretcher::create(2, rate);
        ASSERT_NE(s, nullptr);
        const std::size_t latency = s->input_latency() + s->output_latency();
        const std::size_t at = 7777;
        const auto in = click(at + latency + 8000, at, 0.8f, 0.8f);
        const auto out = run(*s, in, 480);
        EXPECT_EQ(loudest_frame(out, 0), at + latency) << rate;
    }
}

TEST(Stretcher, ResetClearsHistoryAndKeepsTheDelay) {
    auto s = platform::Stretcher::create(2, RATE);
    ASSERT_NE(s, nullptr);
    const std::size_t latency = s->input_latency() + s->output_latency();
    std::vector<float> noise(2 * 20000);
    // A busy signal fills the processor's history before the reset, so leftovers would be audible
    // in the scan below.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.8f;
    run(*s, noise, 512);
    s->reset();
    const std::size_t at = 3000;
    const auto in = click(at + latency + 6000, at, 1.0f, 1.0f);
    const auto out = run(*s, in, 512);
    // Nothing of the earlier signal comes out after the reset.
    float before = 0;
    // Only the left channel is scanned, stopping 200 frames short of the expected click so the
    // click's own spread does not count.
    for (std::size_t k = 0; k + 200 < at + latency; ++k) before = std::max(before, std::abs(out[2 * k]));
    EXPECT_LT(before, 1e-3f);
    EXPECT_EQ(loudest_frame(out, 0), at + latency);
}

struct Transpose {
    // A speed of 1.1 gives a 484 Hz tone, which a factor of 1/1.1 brings back to 440 Hz.
    double speed;  // how much faster the tone was read
};

class StretcherTranspose : public testing::TestWithParam<Transpose> {};

// A 440 Hz tone read faster or slower comes back at 440 Hz with factor 1 / speed.
TEST_P(StretcherTranspose, BringsAToneBackToItsPitch) {
    const double speed = GetParam().speed;
    auto s = platform::Stretcher::create(2, RATE);
    ASSERT_NE(s, nullptr);
    s->set_pitch_scale(1.0 / speed);
    const std::size_t frames = RATE * 3;
    std::vector<float> in(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const double w = 2 * std::numbers::pi * 440.0 * speed * static_cast<double>(k) / RATE;
        in[2 * k] = static_cast<float>(0.5 * std::sin(w));
        in[2 * k + 1] = static_cast<float>(0.5 * std::sin(w));
    }
    const auto out = run(*s, in, 512);
    // Steady part, in short windows (the phase may drift slowly).
    double worst = -200;
    double rms = 0;
    // The first second is skipped as start-up; with 3 s that leaves (132300 − 44100) / 2048 = 43
    // windows, the count used for the RMS below.
    for (std::size_t at = RATE; at + 2048 <= frames; at += 2048) {
        // Stride 2 reads the left channel only.
        worst = std::max(worst, sine_residual_db(out.data() + 2 * at, 2, 2048, 440.0));
        for (std::size_t k = 0; k < 2048; ++k) rms += out[2 * (at + k)] * out[2 * (at + k)];
    }
    EXPECT_LT(worst, -40.0) << "speed " << speed;
    // Level kept: no gaps in the output.
    const double windows = static_cast<double>((frames - RATE) / 2048);
    // An amplitude-0.5 sine has RMS 0.5/√2 ≈ 0.354; a gap or fade in the output would pull the
    // mean below it.
    EXPECT_NEAR(std::sqrt(rms / (windows * 2048)), 0.5 / std::sqrt(2.0), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Speeds, StretcherTranspose,
                         testing::Values(Transpose{1.0}, Transpose{1.03}, Transpose{1.1}, Transpose{0.92},
                                         Transpose{0.8}));

TEST(Stretcher, NonFiniteFactorIsIgnoredAndExtremesAreHeld) {
    auto s = platform::Stretcher::create(2, RATE);
    ASSERT_NE(s, nullptr);
    s->set_pitch_scale(0.9);
    // 0.9 × 4096 = 3686.4, which rounds to 3686: the factor the test expects once it is set.
    const double on_grid = 3686.0 / 4096.0;  // nearest multiple of 1/4096
    EXPECT_EQ(s->pitch_scale(), on_grid);
    s->set_pitch_scale(std::numeric_limits<double>::infinity());
    EXPECT_EQ(s->pitch_scale(), on_grid);
    s->set_pitch_scale(std::nan(""));
    EXPECT_EQ(s->pitch_scale(), on_grid);
    // Out-of-range factors are expected to be held at the bounds 0.25 and 4.
    s->set_pitch_scale(100.0);
    EXPECT_EQ(s->pitch_scale(), 4.0);
    s->set_pitch_scale(0.0);
    EXPECT_EQ(s->pitch_scale(), 0.25);
    std::vector<float> in(2 * 4096, 0.25f);
    // Eight blocks of 512 frames at the lowest factor must still give only finite samples.
    const auto out = run(*s, in, 512);  // still processes
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
}

}  // namespace

namespace {

struct Shifted {
    double factor;
};
class StretcherShiftedImpulse : public testing::TestWithParam<Shifted> {};

// While transposing, a click still comes out at the announced delay, within 2 ms.
TEST_P(StretcherShiftedImpulse, DelayStaysTheAnnouncedLatency) {
    auto s = platform::Stretcher::create(2, RATE);
    ASSERT_NE(s, nullptr);
    s->set_pitch_scale(GetParam().factor);
    const std::size_t latency = s->input_latency() + s->output_latency();
    const std::size_t at = 6000;
    const auto in = click(at + latency + 8000, at, 1.0f, 1.0f);
    const auto out = run(*s, in, 512);
    const auto peak = static_cast<double>(loudest_frame(out, 0));
    // The measured delay is written to the test report as a property, for reading when the
    // tolerance is approached.
    RecordProperty("measured_delay", std::to_string(peak - at));
    // 88.2 frames is 2 ms at 44.1 kHz.
    EXPECT_NEAR(peak - static_cast<double>(at), static_cast<double>(latency), 88.2) << "factor " << GetParam().factor;
}

INSTANTIATE_TEST_SUITE_P(Factors, StretcherShiftedImpulse,
                         testing::Values(Shifted{1 / 1.03}, Shifted{1 / 1.1}, Shifted{1 / 0.92}, Shifted{1.25}));

}  // namespace

namespace {

// Any pitch-shift factor, reached in any order, after a reset too: the processor never
// allocates or frees once created.
class StretcherNoAllocation : public testing::TestWithParam<std::uint32_t> {};

TEST_P(StretcherNoAllocation, ForAnyFactorAfterCreation) {
    auto s = platform::Stretcher::create(2, GetParam());
    ASSERT_NE(s, nullptr);
    std::vector<float> in(2 * 512, 0.1f), out(2 * 512);
    // Seeded with the rate, so each rate replays the same sequence of factors from run to run.
    std::mt19937 rng(GetParam());
    // Log-uniform over [0.25, 4]: halving and doubling are equally likely, and the ends match the
    // bounds held above.
    std::uniform_real_distribution<double> log_factor(std::log(0.25), std::log(4.0));
    std::size_t allocations = 0, frees = 0;
    for (int n = 0; n < 500; ++n) {
        const double factor = std::exp(log_factor(rng));
        // The counter lives for one iteration only, so it sees the reset, the factor change and
        // the process call; the buffers made before the loop are outside it.
        test_support::CountAllocations count;
        // A reset at iterations 0, 100, 200, 300 and 400: five in all, each followed by new
        // factors.
        if (n % 100 == 0) s->reset();
        s->set_pitch_scale(factor);
        s->process(in.data(), 512, out.data(), 512);
        allocations += count.counts().allocations;
        frees += count.counts().frees;
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, StretcherNoAllocation, testing::Values(44100u, 48000u, 96000u));

}  // namespace
