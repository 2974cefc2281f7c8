/*
 * Tests the stereo Resampler: its step, cutoff and bypass derived from the two rates, exact
 * copying at equal rates, steady DC, output that does not depend on block size, output length,
 * spectral purity and agreement with a converter computed tap by tap. Signals come from `sine` or
 * seeded noise and go through `run` in blocks. The output that `process` appends is then compared
 * sample by sample, or passed to `analyse`, which takes an FFTW spectrum and returns the peak bin
 * and the worst spur away from it.
 */
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "recorder/resampler.h"

namespace {

using recorder::Resampler;

// Interleaved stereo sine with the right channel the exact negative of the left, so a swap or mix
// of channels would show in either channel's output.
std::vector<float> sine(std::uint32_t rate, double hz, double amplitude, std::size_t frames) {
    std::vector<float> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        s[2 * i] = static_cast<float>(v);
        s[2 * i + 1] = static_cast<float>(-v);
    }
    return s;
}

// Feeds `in` in chunks of `block_frames` frames (the last chunk may be shorter) and collects
// everything `process` appends to one vector, so tests can vary only the block size.
std::vector<float> run(Resampler& r, const std::vector<float>& in, std::size_t block_frames) {
    std::vector<float> out;
    for (std::size_t at = 0; at < in.size(); at += 2 * block_frames) {
        std::size_t n = std::min(in.size() - at, 2 * block_frames);
        r.process(std::span<const float>(in.data() + at, n), out);
    }
    return out;
}

struct Spectrum {
    std::size_t peak_bin = 0;
    double peak_db = -999;
    // Both levels start at -999 dB, below any measured bin, so the first comparison always
    // replaces them.
    double worst_spur_db = -999;  // largest bin outside the peak's main lobe, relative to the peak
};

// Magnitude spectrum of one channel over `n` frames from `first`, with a 4-term
// Blackman-Harris window (side lobes below -92 dB).
Spectrum analyse(const std::vector<float>& interleaved, std::size_t channel, std::size_t first, std::size_t n) {
    // FFTW's own allocator gives the aligned buffers its plans prefer, and the unique_ptr deleters
    // release them with fftwf_free even when an assertion returns early.
    std::unique_ptr<float, decltype(&fftwf_free)> in(fftwf_alloc_real(n), fftwf_free);
    std::unique_ptr<fftwf_complex, decltype(&fftwf_free)> out(fftwf_alloc_complex(n / 2 + 1), fftwf_free);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in.get()[i] = static_cast<float>(w * interleaved[2 * (first + i) + channel]);
    }
    // The plan is made after the input is filled; FFTW_ESTIMATE planning leaves the arrays
    // untouched, so the filled data survives.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> db(n / 2 + 1);
    for (std::size_t k = 0; k < db.size(); ++k) {
        const double re = out.get()[k][0], im = out.get()[k][1];
        // The 1e-30 keeps log10 finite on an exactly zero bin.
        db[k] = 10.0 * std::log10(re * re + im * im + 1e-30);
    }
    Spectrum s;
    s.peak_bin = static_cast<std::size_t>(std::max_element(db.begin(), db.end()) - db.begin());
    s.peak_db = db[s.peak_bin];
    for (std::size_t k = 0; k < db.size(); ++k) {
        // Bins within 10 of the peak count as its main lobe. Writing `k + 10 >= peak_bin` rather
        // than `k >= peak_bin - 10` avoids unsigned wrap-around when the peak is within 10 bins of
        // zero.
        if (k + 10 >= s.peak_bin && k <= s.peak_bin + 10) continue;
        s.worst_spur_db = std::max(s.worst_spur_db, db[k] - s.peak_db);
    }
    return s;
}

TEST(Resampler, StepAndCutoffFromTheRates) {
    struct Row {
        std::uint32_t in, out;
        double step, cutoff;
        bool bypass;
    };
    // The step is in/out, for example 48000/44100 = 160/147 and 44100/48000 = 0.91875. The cutoff
    // is 0.96 times min(1, out/in), and bypass holds only when the rates are equal.
    const Row rows[] = {
        {48000, 44100, 160.0 / 147.0, 0.96 * 44100.0 / 48000.0, false},
        {44100, 48000, 0.91875, 0.96, false},
        {44100, 44100, 1.0, 0.96, true},
        {48000, 48000, 1.0, 0.96, true},
    };
    for (const auto& row : rows) {
        Resampler r(row.in, row.out);
        EXPECT_DOUBLE_EQ(r.step(), row.step);
        EXPECT_DOUBLE_EQ(r.cutoff(), row.cutoff);
        EXPECT_EQ(r.bypass(), row.bypass);
    }
}

TEST(Resampler, EqualRatesCopyBitForBit) {
    Resampler r(48000, 48000);
    std::vector<float> in{0.1f, -0.2f, 1e-30f, 3.5f, -1.0f, 0.0f};
    // The output starts with a 9.0 to prove that `process` appends to the vector instead of
    // replacing it. The inputs include a tiny value and one above full scale, which must both pass
    // through unchanged.
    std::vector<float> out{9.0f};
    r.process(in, out);
    std::vector<float> expected{9.0f};
    expected.insert(expected.end(), in.begin(), in.end());
    EXPECT_EQ(out, expected);
}

TEST(Resampler, FullScaleDcStaysFullScalePastTheStart) {
    for (auto [in_rate, out_rate] : {std::pair{44100u, 48000u}, std::pair{48000u, 44100u}, std::pair{44100u, 22050u},
                                     std::pair{22050u, 48000u}}) {
        SCOPED_TRACE(in_rate);
        Resampler r(in_rate, out_rate);
        std::vector<float> in(2 * in_rate);
        for (std::size_t i = 0; i < in.size(); i += 2) {
            in[i] = 1.0f;
            in[i + 1] = -1.0f;
        }
        auto out = run(r, in, 1000);
        // Less than a full second of output is required, because the filter holds back its
        // look-ahead frames at the end of the input.
        ASSERT_GT(out.size(), 2u * out_rate * 9 / 10);
        // The filter reaches 24 input frames ahead: every later output frame is plain DC.
        const auto start = static_cast<std::size_t>(std::ceil(24.0 / r.step())) + 1;
        for (std::size_t i = start; i < out.size() / 2; ++i) {
            ASSERT_NEAR(out[2 * i], 1.0f, 2e-7f) << i;
            ASSERT_NEAR(out[2 * i + 1], -1.0f, 2e-7f) << i;
        }
    }
}

TEST(Resampler, BlockSizesDoNotChangeTheOutput) {
    auto in = sine(44100, 997.0, 0.8, 20000);
    Resampler whole(44100, 48000);
    // The reference converts all 20000 frames in a single call.
    auto reference = run(whole, in, 20000);
    for (std::size_t block : {1u, 7u, 4096u}) {
        SCOPED_TRACE(block);
        Resampler r(44100, 48000);
        auto out = run(r, in, block);
        // The read position is kept relative to the trimmed history, so only its
        // last bits of rounding may differ with the block size.
        ASSERT_EQ(out.size(), reference.size());
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], reference[i], 1e-5f) << i;
    }
}

TEST(Resampler, OneSecondInGivesOneSecondOutAtTheNewRate) {
    for (auto [in_rate, out_rate] : {std::pair{48000u, 44100u}, std::pair{44100u, 48000u}}) {
        Resampler r(in_rate, out_rate);
        std::vector<float> second(2 * in_rate, 0.0f);
        std::vector<float> out;
        // The first call absorbs the filter's start-up delay. Only the frames added by the second
        // second of input are counted, and they should be out_rate within one frame.
        r.process(second, out);
        const std::size_t before = out.size() / 2;
        r.process(second, out);
        const std::size_t added = out.size() / 2 - before;
        EXPECT_NEAR(static_cast<double>(added), out_rate, 1.0) << in_rate;
    }
}

TEST(Resampler, SineKeepsItsFrequencyWithProductsBelowMinus80dB) {
    struct Row {
        std::uint32_t in, out;
    };
    for (const Row row : {Row{44100, 48000}, Row{48000, 44100}}) {
        SCOPED_TRACE(row.in);
        Resampler r(row.in, row.out);
        auto in = sine(row.in, 1000.0, 0.5, 3 * row.in);
        auto out = run(r, in, 512);
        // One second from the middle: 1 Hz per bin, so 1 kHz falls on bin 1000.
        const std::size_t n = row.out;
        // The analysis window starts half a second in (row.out / 2), which keeps it clear of the
        // start transient; with n = row.out it needs 1.5 s of output, which this bound covers.
        ASSERT_GE(out.size() / 2, row.out + n);
        for (std::size_t channel : {0u, 1u}) {
            auto s = analyse(out, channel, row.out / 2, n);
            EXPECT_EQ(s.peak_bin, 1000u);
            EXPECT_LT(s.worst_spur_db, -80.0) << "channel " << channel;
        }
        // The level: the window's coherent gain is 0.35875, so a 0.5 sine peaks at
        // 0.5 * 0.35875 * n / 2 in the spectrum.
        auto s = analyse(out, 0, row.out / 2, n);
        const double expected_db = 20.0 * std::log10(0.5 * 0.35875 * static_cast<double>(n) / 2.0);
        EXPECT_NEAR(s.peak_db, expected_db, 0.05);
    }
}

}  // namespace

namespace {

// The converter written out the plain way: the whole input behind 24 silent frames,
// a read position that starts on the first real frame and advances by the step, and
// for every output frame the 48 taps with their sine and cosines computed directly.
std::vector<float> reference_convert(const std::vector<float>& in, std::uint32_t in_rate, std::uint32_t out_rate) {
    // The same step and cutoff rules that StepAndCutoffFromTheRates expects from the Resampler.
    const double step = static_cast<double>(in_rate) / out_rate;
    const double c = std::min(1.0, static_cast<double>(out_rate) / in_rate) * 0.96;
    const double pi = std::numbers::pi;
    // 48 zero floats are 24 silent stereo frames, so position 24.0 is the first real input frame.
    std::vector<float> h(48, 0.0f);
    h.insert(h.end(), in.begin(), in.end());
    const double frames = static_cast<double>(h.size() / 2);
    std::vector<float> out;
    // The loop stops once the 24-frame look-ahead would pass the last frame, which is why a
    // recording needs trailing silence to flush its end.
    for (double pos = 24.0; frames > pos + 24.0; pos += step) {
        const auto f = static_cast<long>(std::floor(pos));
        double sw = 0, sl = 0, sr = 0;
        // The 48 taps run from frames f-23 to f+24. A tap at distance 24 or more, which happens
        // only when pos is a whole number, is skipped.
        for (long i = -23; i <= 24; ++i) {
            const double x = static_cast<double>(f + i) - pos;
            if (std::abs(x) >= 24.0) continue;
            // The sinc is scaled by the cutoff c; at x = 0 the value is set to 1 to avoid 0/0.
            const double s = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * c * x) / (pi * c * x);
            const double u = (x / 24.0 + 1.0) * 0.5;
            // u maps x from -24..24 onto 0..1 for a Blackman window centred on the read position.
            const double w = 0.42 - 0.5 * std::cos(2 * pi * u) + 0.08 * std::cos(4 * pi * u);
            sw += w * s;
            sl += w * s * h[2 * (f + i)];
            sr += w * s * h[2 * (f + i) + 1];
        }
        // Dividing by the sum of the weights makes the taps add up to one, so DC passes at unit
        // gain whatever the fractional position.
        out.push_back(static_cast<float>(sl / sw));
        out.push_back(static_cast<float>(sr / sw));
    }
    return out;
}

TEST(Resampler, MatchesTheKernelComputedTapByTap) {
    // A fixed seed keeps the noise, and so any failing sample index, the same from run to run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> noise(2 * 6000);
    for (float& v : noise) v = uniform(random);
    struct Row {
        std::uint32_t in, out;
    };
    for (const Row row : {Row{44100, 48000}, Row{48000, 44100}, Row{22050, 48000}, Row{48000, 22050}}) {
        SCOPED_TRACE(fmt::format("{} to {}", row.in, row.out));
        // The input with the 48 silent frames that end a recording.
        std::vector<float> in = noise;
        in.insert(in.end(), 96, 0.0f);
        const auto expected = reference_convert(in, row.in, row.out);
        Resampler r(row.in, row.out);
        // Blocks of 333 frames do not divide the input evenly, so the position is carried across
        // uneven block boundaries.
        const auto out = run(r, in, 333);
        // The last frame may fall either side of the end by a rounding of the position.
        const std::size_t n = std::min(out.size(), expected.size());
        EXPECT_LE(std::max(out.size(), expected.size()) - n, 2u);
        // At least the first 5000 input frames' worth of output must be compared, scaled to the
        // output rate.
        ASSERT_GT(n, 2u * 5000 * row.out / row.in);
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(out[i], expected[i], 2e-6f) << "sample " << i;
    }
}

}  // namespace
