// Stereo sample-rate converter: a 48-tap Blackman-windowed sinc, weights normalised
// by their sum, evaluated for every output frame (no table). Holds back 24 input
// frames; feeding 48 silent frames at the end pushes the last real frames out.
// Equal rates: samples are copied unchanged.
//
// Thread contract: owned and used by one thread (the writer thread).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recorder {

class Resampler {
public:
    // Pre: both rates > 0.
    Resampler(std::uint32_t input_rate, std::uint32_t output_rate);

    // Appends the conversion of `block` (interleaved stereo, whole frames, input rate)
    // to `out` (interleaved stereo, output rate).
    void process(std::span<const float> block, std::vector<float>& out);

    bool bypass() const { return bypass_; }
    double step() const { return step_; }      // input frames per output frame
    double cutoff() const { return cutoff_; }  // fraction of the input Nyquist frequency

private:
    std::vector<float> history_;  // interleaved frames not yet consumed
    double pos_ = 24.0;           // read position in history_, in frames
    double step_;
    double cutoff_;
    bool bypass_;
    // Rotation by one tap for the two recurrences of the kernel.
    double sinc_cos_, sinc_sin_, win_cos_, win_sin_;
};

}  // namespace recorder
