// A deck's tempo-locked effects: delay, echo and flanger (index 0, 1, 2),
// processed per stereo frame after the deck's EQs and before its fader.
//
// Thread rules: construction and rebuild() allocate the delay memory and run
// on the main thread (under the mixer lock when replacing a live processor).
// Everything else — set_params, set_beat, process — is for the audio thread:
// lock-free and allocation-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fx/delay_line.h"
#include "fx/fx_params.h"

namespace fx {

// Index into DELAY_BEATS / FLANGER_BEATS: nearest whole number (halves away
// from zero), negative and NaN give 0, capped at 5.
std::size_t selector_index(float selector);

// A beat length in seconds as the processor uses it: clamped to 0.2 .. 1.2
// (NaN gives 0.2).
float clamp_beat(float seconds);

struct Fx {
    FxParams params;          // current settings, replaced whole
    float rate;               // sample rate, Hz
    float beat = 0.5f;        // one beat, seconds (0.2 .. 1.2)
    DelayLine delay_line;     // max(4, trunc(4.8 × rate)) frames
    DelayLine echo_line;      // max(4, trunc(4.8 × rate)) frames
    DelayLine flanger_line;   // max(4, trunc(0.02 × rate)) frames
    Frame tone_hi;            // one-pole states of the echo feedback band
    Frame tone_lo;
    float delay_samples;      // smoothed delay time, frames
    float echo_samples;       // smoothed echo time, frames
    float phase = 0;          // flanger sweep, 0 <= phase < 1
    std::array<float, 3> gates{};  // smoothed on switches, 0..1
    std::array<float, 3> wet{};    // smoothed amounts
    std::uint32_t tail = 0;        // frames left before the lines are cleared
    // The delay and echo lines (about 3.4 MB at 44100 Hz) are cleared a few frames per
    // processed frame once the tail has ended, not all in one audio block: `stale`
    // frames from index `stale_from` on (wrapping) still hold the old sound. Nothing
    // reads them meanwhile; switching an effect on clears what is left at once.
    std::uint32_t stale = 0;
    std::uint32_t stale_from = 0;

    // Fixed by the rate at construction.
    float smoothing;          // 1 / (0.01 × rate): about 10 ms
    float tone_hi_coef;       // 1 − exp(−2π × 2800 / rate)
    float tone_lo_coef;       // 1 − exp(−2π × 180 / rate)
    std::uint32_t tail_length;  // 12 × rate, saturating

    // A processor at `rate` with default settings, idle. Allocates (about
    // 3.4 MB at 44100 Hz); not on the audio thread.
    explicit Fx(float rate);

    // Cmd::Fx: the settings, whole.
    void set_params(const FxParams& p) { params = p; }
    // Cmd::BeatLength: beat = clamp_beat(seconds).
    void set_beat(float seconds) { beat = clamp_beat(seconds); }
    // `old`'s settings and clamped beat; lines, smoothed times, gates and tail stay.
    // Allocation-free.
    void take_settings(const Fx& old) {
        params = old.params;
        set_beat(old.beat);
    }

    // No switch on and no tail left: process() returns its input untouched.
    bool idle() const { return tail == 0 && !params.on[0] && !params.on[1] && !params.on[2]; }

    // One stereo frame of the deck after its EQs → the frame after the effects.
    Frame process(Frame x);

private:
    // Clears up to `count` stale frames of the delay and echo lines.
    void clear_stale(std::uint32_t count);
};

// Stale frames of each of the delay and echo lines cleared per processed idle frame:
// 16 × 8 bytes × 2 lines, 64 KB per 256-frame block; both lines are clean about
// 0.3 s after the tail ends.
inline constexpr std::uint32_t CLEAR_FRAMES_PER_FRAME = 16;

// A fresh processor at `rate` carrying `old`'s settings and clamped beat; its
// lines, smoothed times, gates and tail start afresh. Not on the audio thread.
Fx rebuild(const Fx& old, float rate);

}  // namespace fx
