/*
 * Estimates a key from the mono signal in several steps. The signal is decimated by averaging
 * groups of d samples. Each half-overlapping 8192-point Hann-windowed spectrum is reduced to a
 * chroma normalised to a sum of 1, and these chromas are summed. The total is then correlated with
 * the major and minor profiles at all twelve rotations. add() feeds push(), which runs a spectrum
 * each time frame_ fills; finish() flushes the last partial group and picks the key; detect_key()
 * runs one detector over a whole span.
 */
#include "key/detect_key.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace key {

namespace {

constexpr std::size_t N = platform::Fft8192::SIZE;
// Decimated values needed for an answer: with d = 4 at 44100 Hz, 32768 × 4 / 44100 is about 2.97 s
// of input.
constexpr std::size_t MIN_DECIMATED = 32768;

// Krumhansl-Kessler probe-tone ratings, from the tonic upwards by semitone.
constexpr std::array<double, 12> MAJOR = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> MINOR = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Decimation factor: rate / 11025 rounded half away from zero, at least 1 (4 at 44.1
// and 48 kHz).
std::size_t decimation(std::uint32_t rate) {
    // 44100 and 48000 both round to 4; a rate below 5512.5 rounds to 0, which is raised to 1.
    const auto d = static_cast<std::size_t>(std::round(static_cast<float>(rate) / 11025.0f));
    return d == 0 ? 1 : d;
}

double correlation(const std::array<double, 12>& c, const std::array<double, 12>& profile, int tonic) {
    std::array<double, 12> p{};
    // Rotates the profile so that its first rating lands on pitch class `tonic`; the double modulo
    // keeps the index non-negative, e.g. i = 0, tonic = 3 reads profile[9].
    for (int i = 0; i < 12; ++i) p[i] = profile[((i - tonic) % 12 + 12) % 12];
    double c_mean = 0.0, p_mean = 0.0;
    for (int i = 0; i < 12; ++i) {
        c_mean += c[i];
        p_mean += p[i];
    }
    c_mean /= 12.0;
    p_mean /= 12.0;
    double num = 0.0, pp = 0.0, cc = 0.0;
    for (int i = 0; i < 12; ++i) {
        num += (c[i] - c_mean) * (p[i] - p_mean);
        pp += (p[i] - p_mean) * (p[i] - p_mean);
        cc += (c[i] - c_mean) * (c[i] - c_mean);
    }
    // The floor on the denominator makes a flat chroma, whose cc is 0, score 0 instead of dividing
    // by zero.
    return num / std::max(std::sqrt(pp * cc), 1e-12);
}

}  // namespace

std::uint8_t best_key(const std::array<double, 12>& chroma) {
    double best = std::numeric_limits<double>::lowest();
    std::uint8_t best_index = 0;
    for (int t = 0; t < 12; ++t) {
        const double major = correlation(chroma, MAJOR, t);
        // Strictly greater, so on equal scores the key examined first keeps the win.
        if (major > best) {
            best = major;
            best_index = static_cast<std::uint8_t>(t);
        }
        const double minor = correlation(chroma, MINOR, t);
        if (minor > best) {
            best = minor;
            best_index = static_cast<std::uint8_t>(t + 12);
        }
    }
    return best_index;
}

KeyDetector::KeyDetector(std::uint32_t rate) : d_(decimation(rate)), frame_(N), window_(N) {
    // The decimated rate, 11025 Hz at 44100 with d = 4; bin spacing is then about 1.35 Hz.
    const double sr = static_cast<double>(rate) / static_cast<double>(d_);
    const float step = 6.2831855f * (1.0f / static_cast<float>(N));
    for (std::size_t i = 0; i < N; ++i) window_[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * step);
    // Bins between 55 Hz and 2 kHz, each with the pitch class of its nearest note.
    for (std::size_t k = 1; k < N / 2; ++k) {
        const double f = static_cast<double>(k) * sr / static_cast<double>(N);
        if (f < 55.0 || f > 2000.0) continue;
        // Nearest equal-tempered note number with 69 at 440 Hz; 55 Hz gives 33, pitch class 9.
        const auto note = static_cast<long>(std::round(12.0 * std::log2(f / 440.0) + 69.0));
        bins_.emplace_back(k, static_cast<int>(((note % 12) + 12) % 12));
    }
}

void KeyDetector::push(float decimated) {
    ++decimated_;
    frame_[fill_++] = decimated;
    if (fill_ < N) return;
    auto buf = fft_.buffer();
    for (std::size_t i = 0; i < N; ++i) buf[i] = {frame_[i] * window_[i], 0.0f};
    fft_.forward();
    std::array<double, 12> chroma{};
    for (const auto& [k, pc] : bins_) chroma[pc] += static_cast<double>(std::hypot(buf[k].real(), buf[k].imag()));
    double sum = 0.0;
    for (const double v : chroma) sum += v;
    // Near-silent frames are skipped so they carry no weight in the total.
    if (sum > 1e-6)
        for (int p = 0; p < 12; ++p) total_[p] += chroma[p] / sum;
    // Frames advance by half their length.
    std::copy(frame_.begin() + N / 2, frame_.end(), frame_.begin());
    // The second half stays as the first half of the next frame, so a spectrum runs every 4096 new
    // values.
    fill_ = N / 2;
}

void KeyDetector::add(std::span<const float> mono) {
    const float* in = mono.data();
    std::size_t n = mono.size();
    const float fd = static_cast<float>(d_);
    // Means of groups of d samples, a group possibly spanning two pieces.
    while (n > 0 && in_group_ > 0) {
        group_sum_ += *in++;
        --n;
        if (++in_group_ == d_) {
            push(group_sum_ / fd);
            group_sum_ = 0.0f;
            in_group_ = 0;
        }
    }
    for (; n >= d_; n -= d_, in += d_) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < d_; ++i) sum += in[i];
        push(sum / fd);
    }
    // Fewer than d samples remain; they wait for the next call or finish().
    for (; n > 0; --n, ++in_group_) group_sum_ += *in++;
}

std::optional<std::uint8_t> KeyDetector::finish() {
    // The last group may be shorter and is averaged over its own length.
    if (in_group_ > 0) push(group_sum_ / static_cast<float>(in_group_));
    in_group_ = 0;
    // The count includes the short last group just pushed.
    if (decimated_ < MIN_DECIMATED) return std::nullopt;
    double sum = 0.0;
    for (const double v : total_) sum += v;
    if (!(sum > 0.0)) return std::nullopt;
    return best_key(total_);
}

std::optional<std::uint8_t> detect_key(std::span<const float> mono, std::uint32_t rate) {
    if (rate == 0) return std::nullopt;
    const std::size_t d = decimation(rate);
    // Rejects short input before allocating a detector: the rounded-up division counts the values
    // finish() will have pushed, a short last group included, e.g. 131069 samples with d = 4 give
    // 32768.
    if ((mono.size() + d - 1) / d < MIN_DECIMATED) return std::nullopt;
    KeyDetector detector(rate);
    detector.add(mono);
    return detector.finish();
}

}  // namespace key
