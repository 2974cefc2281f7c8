#include "platform/dsp/stretcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <rubberband/RubberBandStretcher.h>

namespace platform {

namespace {

using RB = RubberBand::RubberBandStretcher;

// R3 engine with the short window: clean on held tones and continuous pitch changes
// (crossing factor 1 included) at a fraction of the standard window's cost. Processing
// stays on the calling thread.
constexpr RB::Options OPTIONS = RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort |
                                RB::OptionPitchHighConsistency | RB::OptionThreadingNever;

constexpr std::size_t CHUNK = 512;      // frames handed to the library per call
constexpr std::size_t RETRIEVE = 1024;  // frames taken back per call
constexpr std::size_t FIFO_FRAMES = 16384;
constexpr double MIN_SCALE = 0.25;
constexpr double MAX_SCALE = 4.0;
// Pitch-shift factors are held on a grid of 1/4096 (a quarter of a cent near factor 1). The library's
// resampler builds a phase table per factor and grows it when a factor needs a longer
// one; on this grid the longest tables are those of the factors warmed up at creation,
// so the audio thread never makes it grow.
constexpr double SCALE_GRID = 4096.0;
constexpr std::array<double, 6> WARM_NUMERATORS = {SCALE_GRID / 4 + 1, SCALE_GRID * 4 - 1, SCALE_GRID / 4 + 3,
                                                   SCALE_GRID * 4 - 3, SCALE_GRID + 1,     SCALE_GRID - 1};

double on_grid(double scale) { return std::round(std::clamp(scale, MIN_SCALE, MAX_SCALE) * SCALE_GRID) / SCALE_GRID; }

}  // namespace

std::unique_ptr<Stretcher> Stretcher::create(std::size_t channels, std::uint32_t rate) {
    if (channels == 0 || rate == 0) return nullptr;
    std::unique_ptr<Stretcher> s(new Stretcher());
    try {
        s->rb_ = std::make_unique<RB>(rate, channels, OPTIONS, 1.0, 1.0);
    } catch (...) {
        return nullptr;
    }
    s->rb_->setMaxProcessSize(CHUNK);
    s->channels_ = channels;
    s->input_latency_ = s->rb_->getPreferredStartPad();
    // The library gives output in bursts; holding this much in our own buffer lets every
    // block be served whole.
    s->prefill_ = std::max(s->rb_->getSamplesRequired() + CHUNK, s->input_latency_);
    s->output_latency_ = s->prefill_ - s->input_latency_;
    s->planes_in_.assign(channels, std::vector<float>(CHUNK, 0.0f));
    s->planes_out_.assign(channels, std::vector<float>(RETRIEVE, 0.0f));
    for (std::size_t c = 0; c < channels; ++c) {
        s->in_ptrs_.push_back(s->planes_in_[c].data());
        s->out_ptrs_.push_back(s->planes_out_[c].data());
    }
    s->fifo_frames_ = std::max(FIFO_FRAMES, 2 * s->prefill_ + 4 * RETRIEVE);
    s->fifo_.assign(s->fifo_frames_ * channels, 0.0f);
    // Grow the library's internal tables to their largest here, off the audio thread.
    std::vector<float> silence(CHUNK * channels, 0.0f);
    std::vector<float> sink(CHUNK * channels, 0.0f);
    const std::size_t warm_frames = s->rb_->getSamplesRequired() + CHUNK;  // at least one processing step
    for (double numerator : WARM_NUMERATORS) {
        s->set_pitch_scale(numerator / SCALE_GRID);
        for (std::size_t done = 0; done < warm_frames; done += CHUNK)
            s->process(silence.data(), CHUNK, sink.data(), CHUNK);
    }
    s->set_pitch_scale(1.0);
    s->calibrate();
    s->reset();
    return s;
}

void Stretcher::calibrate() {
    // Once the library has shifted pitch, its resampler stays in the path and adds a delay
    // of its own that its start delay does not count: measure the whole delay of a click.
    reset();
    const std::size_t at = CHUNK;
    const std::size_t frames = at + prefill_ + 8 * CHUNK;
    std::vector<float> in(frames * channels_, 0.0f);
    std::vector<float> out(frames * channels_, 0.0f);
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(at * channels_),
              in.begin() + static_cast<std::ptrdiff_t>((at + 1) * channels_), 1.0f);
    process(in.data(), frames, out.data(), frames);
    std::size_t loudest = 0;
    for (std::size_t k = 0; k < frames; ++k)
        if (std::abs(out[k * channels_]) > std::abs(out[loudest * channels_])) loudest = k;
    if (loudest >= at + input_latency_ && std::abs(out[loudest * channels_]) > 0.25f)
        output_latency_ = loudest - at - input_latency_;
}

Stretcher::~Stretcher() = default;

void Stretcher::reset() {
    rb_->reset();
    if (pitch_scale_ != rb_->getPitchScale()) rb_->setPitchScale(pitch_scale_);
    std::fill(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(prefill_ * channels_), 0.0f);
    fifo_read_ = 0;
    fifo_count_ = prefill_;
    primed_ = false;
    discard_ = 0;
    owed_ = 0;
}

void Stretcher::set_pitch_scale(double scale) {
    if (!std::isfinite(scale)) return;
    scale = on_grid(scale);
    if (scale == pitch_scale_) return;
    pitch_scale_ = scale;
    rb_->setPitchScale(scale);
}

void Stretcher::process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames) {
    if (!primed_) {
        // Silence ahead of the first real input, and the library's start delay dropped
        // from its output: what comes out is then aligned with what goes in.
        discard_ = rb_->getStartDelay();
        for (std::size_t left = rb_->getPreferredStartPad(); left > 0;) {
            const std::size_t n = std::min(left, CHUNK);
            feed(nullptr, n);
            left -= n;
        }
        primed_ = true;
    }
    std::size_t done_in = 0;
    std::size_t done_out = 0;
    while (done_in < in_frames || done_out < out_frames) {
        const std::size_t n = std::min(CHUNK, in_frames - done_in);
        if (n > 0) {
            feed(in + done_in * channels_, n);
            done_in += n;
        }
        const std::size_t m = std::min(CHUNK, out_frames - done_out);
        if (m > 0) {
            float* dst = out + done_out * channels_;
            const std::size_t got = pop_fifo(dst, m);
            if (got < m) {
                // Underrun: silence now, and as many frames dropped later, so the
                // delay stays the announced one.
                std::fill(dst + got * channels_, dst + m * channels_, 0.0f);
                owed_ += m - got;
            }
            done_out += m;
        }
    }
}

void Stretcher::feed(const float* in, std::size_t frames) {
    for (std::size_t c = 0; c < channels_; ++c) {
        float* plane = planes_in_[c].data();
        if (in == nullptr) {
            std::fill(plane, plane + frames, 0.0f);
        } else {
            for (std::size_t i = 0; i < frames; ++i) plane[i] = in[i * channels_ + c];
        }
    }
    rb_->process(in_ptrs_.data(), frames, false);
    drain();
}

void Stretcher::drain() {
    for (int available = rb_->available(); available > 0; available = rb_->available()) {
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(available), RETRIEVE);
        const std::size_t got = rb_->retrieve(out_ptrs_.data(), want);
        if (got == 0) break;
        push_fifo(out_ptrs_.data(), got);
    }
}

void Stretcher::push_fifo(const float* const* planes, std::size_t frames) {
    std::size_t skip = std::min(frames, discard_);
    discard_ -= skip;
    const std::size_t owed = std::min(frames - skip, owed_);
    owed_ -= owed;
    skip += owed;
    for (std::size_t i = skip; i < frames && fifo_count_ < fifo_frames_; ++i) {
        const std::size_t slot = (fifo_read_ + fifo_count_) % fifo_frames_;
        float* frame = fifo_.data() + slot * channels_;
        for (std::size_t c = 0; c < channels_; ++c) frame[c] = planes[c][i];
        ++fifo_count_;
    }
}

std::size_t Stretcher::pop_fifo(float* out, std::size_t frames) {
    const std::size_t n = std::min(frames, fifo_count_);
    for (std::size_t i = 0; i < n; ++i) {
        const float* frame = fifo_.data() + fifo_read_ * channels_;
        std::memcpy(out + i * channels_, frame, channels_ * sizeof(float));
        fifo_read_ = (fifo_read_ + 1) % fifo_frames_;
    }
    fifo_count_ -= n;
    return n;
}

}  // namespace platform
