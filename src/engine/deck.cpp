/*
 * Renders one deck's audio for each callback, frame by frame. Each output frame advances any rate
 * glide, moves the play fade towards the play state, reads the track by Catmull-Rom interpolation
 * at the fractional position, then advances the position by the speed, wraps or bounces it inside
 * an active loop, stops it at either end of the track, and runs the deck's EQs. After the frame
 * loop, key lock pitch-corrects the whole block through the stretcher. The EQ, graphic EQ and
 * analyser setters redesign their filters for the output rate.
 */
#include "engine/deck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

double keylock_latency(const Deck& deck, float out_rate) {
    if (!deck.stretcher || !deck.track) return 0;
    const double frames = static_cast<double>(deck.stretcher->input_latency() + deck.stretcher->output_latency());
    // The stretcher's delay is counted in output frames; the track-to-output rate ratio and the
    // deck rate turn it into track frames. Example: 1024 frames of delay, a 44100 Hz track, 48000
    // Hz output and rate 1 give 1024 × 0.91875 = 940.8 track frames.
    const double latency = frames * static_cast<double>(deck.track->rate) / static_cast<double>(out_rate) * deck.rate;
    return deck.travels_backwards() ? -latency : latency;
}

void set_eq(Deck& deck, const std::array<float, 3>& gains, float out_rate) {
    deck.eq_flat = fx::set_eq3(deck.eq, gains, out_rate);
}

void set_geq(Deck& deck, const std::array<float, 16>& gains, bool on, float out_rate) {
    deck.geq_flat = fx::set_graphic_eq(deck.geq, gains, out_rate);
    deck.geq_on = on;
}

void analyzers(Deck& deck, float out_rate) { fx::set_analyzers(deck.analyzers, out_rate); }

namespace {

struct Frame {
    float l = 0;
    float r = 0;
};

// Frame k of the track; outside the track reads as silence.
inline Frame frame_at(const float* samples, std::int64_t frames, std::int64_t k) {
    // Frames outside the track read as zeros, so the four-point read near either end stays inside
    // the buffer.
    if (k < 0 || k >= frames) return {};
    return {samples[2 * k], samples[2 * k + 1]};
}

// Cubic through y0 at t = 0 and y1 at t = 1, with slopes taken from the outer neighbours; the
// coefficients sum so that t = 1 gives exactly y1.
inline float catmull_rom(float t, float ym1, float y0, float y1, float y2) {
    const float a1 = 0.5f * (y1 - ym1);
    const float a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    return y0 + t * (a1 + t * (a2 + t * a3));
}

// One glide step towards the target.
inline void glide_step(Deck& deck) {
    if (!deck.ramp) return;
    const auto [target, step] = *deck.ramp;
    const double gap = target - deck.rate;
    // When the remaining gap is no larger than one step, the rate lands on the target and the
    // glide ends, so it never overshoots. Example: rate 1.0, target 1.02 and step 0.0005 finish
    // after 40 frames.
    if (step >= std::abs(gap)) {
        deck.rate = target;
        deck.ramp.reset();
    } else {
        deck.rate += gap > 0 ? step : -step;
    }
}

// Keeps the position inside an active loop, or clears the bounce direction.
inline void keep_in_loop(Deck& deck) {
    if (!deck.loop_active()) {
        // With no loop, the bounce direction is cleared, so travels_backwards reduces to the
        // reverse switch.
        deck.backwards = false;
        return;
    }
    const auto [start, end] = *deck.loop_range;
    const bool back = deck.travels_backwards();
    if (deck.ping_pong) {
        if (!back && deck.pos >= end) {
            // Reflects the overshoot back from the end and flips direction. Example: loop
            // 100..200, position 203 becomes 197.
            deck.pos = std::max(2 * end - deck.pos, start);
            deck.backwards = !deck.backwards;
        } else if (back && deck.pos < start) {
            deck.pos = std::min(2 * start - deck.pos, end);
            deck.backwards = !deck.backwards;
        }
    } else {
        if (!back && deck.pos >= end) {
            // Wraps by one loop length. Example: loop 100..200, position 203 becomes 103.
            deck.pos -= end - start;
        } else if (back && deck.pos < start) {
            deck.pos += end - start;
        }
    }
}

// The key-lock correction of the finished block.
void keylock_block(Deck& deck, std::vector<float>& scratch, std::vector<float>& stretched) {
    // The pitch scale that undoes the speed's pitch change. Example: rate 1.25 and no bend give
    // 0.8.
    const float tr = static_cast<float>(1.0 / ((1.0 + deck.bend) * deck.rate));
    if (std::abs(tr - deck.last_transpose) > TRANSPOSE_EPSILON) {
        deck.stretcher->set_pitch_scale(tr);
        deck.last_transpose = tr;
    }
    stretched.resize(scratch.size());
    const std::size_t frames = scratch.size() / 2;
    // The same frame count goes in and out, so the block keeps its length. The swap leaves the
    // result in `scratch` and keeps the old buffer for reuse.
    deck.stretcher->process(scratch.data(), frames, stretched.data(), frames);
    scratch.swap(stretched);
}

}  // namespace

void deck_block(Deck& deck, float out_rate, std::size_t frames, std::vector<float>& scratch,
                std::vector<float>& stretched) {
    scratch.clear();
    // Clearing, then resizing, zero-fills every sample, so frames skipped below stay silent.
    scratch.resize(2 * frames);
    float* out = scratch.data();

    const analysis::TrackAudio* track = deck.track.get();
    const float* samples = track ? track->samples.data() : nullptr;
    // Counting only frames that are really in `samples` keeps frame_at inside the vector.
    const std::int64_t count =
        track ? static_cast<std::int64_t>(std::min(track->frames, track->samples.size() / 2)) : 0;
    // An empty track stops at 0, as a seek on it does.
    const double last = static_cast<double>(std::max<std::int64_t>(count - 1, 0));
    // Track frames per output frame at rate 1. Example: a 44100 Hz track played at 48000 Hz gives
    // 0.91875.
    const double speed_scale = track ? static_cast<double>(track->rate) / static_cast<double>(out_rate) : 0.0;

    for (std::size_t f = 0; f < frames; ++f) {
        // The glide runs even with no track or a frozen deck, so its length counts output frames.
        glide_step(deck);
        if (!track) continue;  // silence (already zero)

        const float target = deck.playing ? 1.0f : 0.0f;
        if (deck.fade == 0.0f && target == 0.0f) continue;  // stopped and faded out: frozen
        // Fade moves by at most FADE_STEP per frame, so it goes from 0 to 1 in 220 frames.
        deck.fade += std::clamp(target - deck.fade, -FADE_STEP, FADE_STEP);

        // The sound of this frame comes from the position before it advances.
        const double p = deck.pos;
        const double base = std::floor(p);
        const auto i = static_cast<std::int64_t>(base);
        const auto t = static_cast<float>(p - base);
        const Frame ym1 = frame_at(samples, count, i - 1);
        const Frame y0 = frame_at(samples, count, i);
        const Frame y1 = frame_at(samples, count, i + 1);
        const Frame y2 = frame_at(samples, count, i + 2);

        double step = (1.0 + deck.bend) * (speed_scale * deck.rate);
        if (deck.travels_backwards()) step = -step;
        deck.pos = p + step;

        keep_in_loop(deck);

        // Stopping here leaves the fade above 0. The following frames still run and fade out while
        // the position stays held at this end.
        if (deck.pos >= last) {
            deck.pos = last;
            deck.playing = false;
        } else if (deck.pos < 0) {
            deck.pos = 0;
            deck.playing = false;
        }

        float l = deck.fade * catmull_rom(t, ym1.l, y0.l, y1.l, y2.l);
        float r = deck.fade * catmull_rom(t, ym1.r, y0.r, y1.r, y2.r);

        fx::run_deck_eqs(deck.eq, deck.eq_flat, deck.geq, deck.geq_on, deck.geq_flat, l, r);

        out[2 * f] = l;
        out[2 * f + 1] = r;
    }

    // Without both key lock and a stretcher, `scratch` keeps the plain block.
    if (deck.keylock && deck.stretcher) keylock_block(deck, scratch, stretched);
}

}  // namespace engine
