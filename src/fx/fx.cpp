#include "fx/fx.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx {

namespace {

std::uint32_t line_length(float seconds, float rate) {
    const float frames = seconds * rate;
    if (!(frames >= 4.0f)) return 4;
    if (frames >= 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(frames);
}

std::uint32_t saturating_count(float frames) {
    if (!(frames > 0.0f)) return 0;
    if (frames >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(frames);
}

// Echo feedback clamped to 0 .. 0.95 (NaN gives 0).
float feedback(float fb) {
    if (!(fb > 0.0f)) return 0.0f;
    return fb < 0.95f ? fb : 0.95f;
}

float soft_saturate(float z) { return z / (1.0f + 0.3f * std::abs(z)); }

}  // namespace

std::size_t selector_index(float selector) {
    if (!(selector > 0.0f)) return 0;
    const float rounded = std::round(selector);
    return rounded >= 5.0f ? 5 : static_cast<std::size_t>(rounded);
}

float clamp_beat(float seconds) {
    if (!(seconds > 0.2f)) return 0.2f;
    return seconds < 1.2f ? seconds : 1.2f;
}

Fx::Fx(float rate_hz)
    : rate(rate_hz),
      delay_line(line_length(4.8f, rate_hz)),
      echo_line(line_length(4.8f, rate_hz)),
      flanger_line(line_length(0.02f, rate_hz)),
      delay_samples(0.25f * rate_hz),
      echo_samples(0.375f * rate_hz),
      smoothing(1.0f / (0.01f * rate_hz)),
      tone_hi_coef(1.0f - std::exp(-17592.92f / rate_hz)),
      tone_lo_coef(1.0f - std::exp(-1130.9734f / rate_hz)),
      tail_length(saturating_count(12.0f * rate_hz)) {}

void Fx::clear_stale(std::uint32_t count) {
    count = std::min(count, stale);
    delay_line.clear(stale_from, count);
    echo_line.clear(stale_from, count);
    stale_from = (stale_from + count) % delay_line.size();
    stale -= count;
}

Frame Fx::process(Frame x) {
    const std::array<bool, 3>& on = params.on;
    bool just_cleared = false;
    if (on[0] || on[1] || on[2]) {
        if (stale > 0) clear_stale(stale);
        tail = tail_length;
    } else {
        if (tail == 0) {
            if (stale > 0) clear_stale(CLEAR_FRAMES_PER_FRAME);
            return x;
        }
        if (--tail == 0) {
            // The lines count as cleared from this frame on: it reads silence from them,
            // and the rest of each line is cleared over the next frames, all but the
            // frame this one writes.
            flanger_line.clear();
            just_cleared = true;
        }
    }

    // Gates and amounts glide with a time constant of about 10 ms.
    const float k = smoothing;
    for (std::size_t i = 0; i < 3; ++i) {
        gates[i] += k * ((on[i] ? 1.0f : 0.0f) - gates[i]);
    }
    wet[0] += k * (params.amount[0] - wet[0]);
    wet[1] += k * (params.amount[1] - wet[1]);
    wet[2] += k * ((on[2] ? params.amount[2] : 0.0f) - wet[2]);

    // Flanger: a comb with feedback 0.55 whose delay sweeps 0.6 .. 5.1 ms.
    Frame y = x;
    if (gates[2] > 1e-4f) {
        const float beats = FLANGER_BEATS[selector_index(params.flanger_sweep)];
        phase += 1.0f / (beats * beat * rate);
        phase -= std::floor(phase);
        const float lfo = std::cos(6.2831855f * phase);
        const float d = rate * (0.0006f + 0.0045f * (0.5f - 0.5f * lfo));
        const Frame v = flanger_line.read(d);
        flanger_line.push({x.l + 0.55f * v.l, x.r + 0.55f * v.r});
        const float g = wet[2] * gates[2];
        const float dry = 1.0f - 0.5f * g;
        const float mix = g * 0.7f;
        y = {dry * x.l + mix * v.l, dry * x.r + mix * v.r};
    } else {
        flanger_line.push(x);
    }

    // Delay: fixed feedback 0.45; the switch fades the input into the line.
    const float delay_target = DELAY_BEATS[selector_index(params.delay_time)] * beat * rate;
    delay_samples += (delay_target - delay_samples) * 0.0004f;
    const Frame vd = just_cleared ? Frame{} : delay_line.read(delay_samples);
    delay_line.push({0.45f * vd.l + gates[0] * y.l, 0.45f * vd.r + gates[0] * y.r});

    // Echo: the user's feedback through a 180 .. 2800 Hz band and a soft saturation.
    const float echo_target = 0.75f * beat * rate;
    echo_samples += (echo_target - echo_samples) * 0.0004f;
    const Frame ve = just_cleared ? Frame{} : echo_line.read(echo_samples);
    tone_hi.l += tone_hi_coef * (ve.l - tone_hi.l);
    tone_hi.r += tone_hi_coef * (ve.r - tone_hi.r);
    tone_lo.l += tone_lo_coef * (tone_hi.l - tone_lo.l);
    tone_lo.r += tone_lo_coef * (tone_hi.r - tone_lo.r);
    const float fb = feedback(params.echo_feedback);
    const float zl = fb * (tone_hi.l - tone_lo.l) + gates[1] * y.l;
    const float zr = fb * (tone_hi.r - tone_lo.r) + gates[1] * y.r;
    echo_line.push({soft_saturate(zl), soft_saturate(zr)});
    if (just_cleared) {
        // Everything but the frame just written, oldest first.
        stale = delay_line.size() - 1;
        stale_from = delay_line.write;
    }

    return {y.l + wet[0] * vd.l + wet[1] * ve.l, y.r + wet[0] * vd.r + wet[1] * ve.r};
}

Fx rebuild(const Fx& old, float rate) {
    Fx fresh(rate);
    fresh.take_settings(old);
    return fresh;
}

}  // namespace fx
