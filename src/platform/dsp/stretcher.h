// Real-time time-stretch processor over Rubber Band, used by key lock to shift the
// pitch of a deck's block back to the track's pitch at unchanged tempo.
//
// It always gives back as many frames as it is given, delayed by a fixed latency:
// input_latency() + output_latency() frames at the processor's own rate.
//
// Thread contract: `create` and the destructor allocate and free: not on the audio
// thread (`create` also warms the library up and measures its delay, a few
// milliseconds). `reset`, `set_pitch_scale`, the latencies and `process` are for the
// one thread that owns the processor (the audio thread once handed over); they
// neither lock, wait, allocate nor free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace platform {

class Stretcher {
public:
    // A ready processor for `channels` interleaved channels at `rate` Hz, pitch-shift
    // factor 1. Return: nothing when `channels` or `rate` is 0 or the library fails.
    // Allocates: not on the audio thread.
    static std::unique_ptr<Stretcher> create(std::size_t channels, std::uint32_t rate);

    ~Stretcher();
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    // Clears all history: what comes out next starts from silence, with the same latency.
    // Audio thread allowed, lock-free.
    void reset();

    // Output is pitch-shifted by `scale` (2 = an octave up) from the next process call on.
    // A factor that is not finite is ignored; others are held inside 1/4 .. 4 and
    // rounded to a multiple of 1/4096 (a quarter of a cent near factor 1).
    // Audio thread allowed, lock-free.
    void set_pitch_scale(double scale);
    double pitch_scale() const { return pitch_scale_; }

    // Frames (at the processor's rate) the library holds back before output flows, and
    // the rest of the measured delay (our output buffering and the library's resampler).
    // Constant for a processor; their sum is the delay of a click at factor 1, and stays
    // within 2 ms of it while transposing.
    std::size_t input_latency() const { return input_latency_; }
    std::size_t output_latency() const { return output_latency_; }

    // Reads `in_frames` interleaved frames from `in` and writes `out_frames` interleaved
    // frames to `out`; with equal counts the tempo is unchanged and the output is the
    // input delayed by the latency. Audio thread allowed, lock-free; no allocation of ours.
    void process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames);

    std::size_t channels() const { return channels_; }

private:
    Stretcher() = default;
    void calibrate();
    void feed(const float* in, std::size_t frames);  // nullptr: silence
    void drain();
    void push_fifo(const float* const* planes, std::size_t frames);
    std::size_t pop_fifo(float* out, std::size_t frames);

    std::unique_ptr<RubberBand::RubberBandStretcher> rb_;
    std::size_t channels_ = 0;
    std::size_t input_latency_ = 0;
    std::size_t output_latency_ = 0;
    std::size_t prefill_ = 0;  // silent frames our output buffer starts with
    double pitch_scale_ = 1.0;
    bool primed_ = false;           // start padding fed since the last reset
    std::size_t discard_ = 0;       // raw output frames still to drop (start delay)
    std::size_t owed_ = 0;          // frames output as silence on underrun, dropped later
    std::vector<std::vector<float>> planes_in_;   // one chunk per channel
    std::vector<std::vector<float>> planes_out_;  // one retrieve block per channel
    std::vector<float*> in_ptrs_;
    std::vector<float*> out_ptrs_;
    std::vector<float> fifo_;  // interleaved output frames, ring
    std::size_t fifo_frames_ = 0;
    std::size_t fifo_read_ = 0;
    std::size_t fifo_count_ = 0;
};

}  // namespace platform
