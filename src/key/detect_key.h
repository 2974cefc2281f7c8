// Musical key estimation from the mono signal of a track.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/dsp/fft.h"

namespace key {

// Averages a 12-class chroma over overlapping 8192-point spectra of the signal
// decimated to about 11 kHz and picks the best-correlated Krumhansl-Kessler key.
// Pre: `mono` holds one sample per frame; rate > 0.
// Return: the key index (0..11 major, 12..23 minor), absent for under about three
// seconds or silence. Pure; any thread except the audio thread.
std::optional<std::uint8_t> detect_key(std::span<const float> mono, std::uint32_t rate);

// The same fed piece by piece as a track is decoded: bit for bit what detect_key()
// gives over the concatenation of every piece added, however the signal is cut. Keeps
// only the last spectrum frame's worth of the decimated signal. One thread at a time;
// not the audio thread (allocates).
class KeyDetector {
public:
    explicit KeyDetector(std::uint32_t rate);  // Pre: rate > 0

    // The next samples of the mono signal (one per frame, (L + R) * 0.5).
    void add(std::span<const float> mono);

    // The key of everything added. The detector is spent afterwards.
    std::optional<std::uint8_t> finish();

    // The chroma profiles summed so far, one for each spectrum frame (each normalised to a
    // sum of 1; frames at or below 1e-6 add nothing); finish() adds the last frames.
    const std::array<double, 12>& chroma_total() const { return total_; }

private:
    void push(float decimated);  // runs a spectrum frame each time one is complete

    std::size_t d_;                               // decimation factor
    float group_sum_ = 0.0f;                      // sum of the current group so far
    std::size_t in_group_ = 0;                    // samples in the current group
    std::size_t decimated_ = 0;                   // decimated values so far
    std::vector<float> frame_;                    // the decimated values of the frame being filled
    std::size_t fill_ = 0;                        // values in frame_
    std::vector<float> window_;                   // periodic Hann
    std::vector<std::pair<std::size_t, int>> bins_;  // (FFT bin, pitch class) between 55 Hz and 2 kHz
    platform::Fft8192 fft_;
    std::array<double, 12> total_{};
};

// The key whose profile correlates best (Pearson) with a chroma total, examined in
// the order C major, C minor, Db major, …; the first of equal scores wins, so a flat
// chroma gives 0 (C major).
std::uint8_t best_key(const std::array<double, 12>& chroma);

}  // namespace key
