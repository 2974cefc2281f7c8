// The audio-thread state of one deck and its playback block: glide, play fade,
// Catmull-Rom read, speed, loops (wrapping or bouncing), reverse, ends of the track,
// then the key-lock pitch correction once per block.
//
// Thread contract: changed only on the audio thread under the mixer lock (by commands
// and the render), or by the main thread while it holds the same lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/track_audio.h"
#include "fx/analyzers.h"
#include "fx/equalizer.h"
#include "fx/fx.h"
#include "platform/dsp/stretcher.h"

namespace engine {

inline constexpr float FADE_STEP = 1.0f / 220.0f;  // a start or a stop fades over 220 frames
inline constexpr float TRANSPOSE_EPSILON = 1e-5f;  // smaller pitch-shift changes are not passed on

// Band analysers designed for `rate` with cleared states. Allocation-free.
inline fx::Analyzers make_analyzers(float rate) {
    fx::Analyzers a;
    fx::set_analyzers(a, rate);
    return a;
}

struct Deck {
    std::shared_ptr<const analysis::TrackAudio> track;
    double pos = 0;  // read position, track frames (ahead by the key-lock latency while on)
    double rate = 1.0;
    std::optional<std::pair<double, double>> ramp;  // running glide: target rate, step per output frame
    double bend = 0;
    std::optional<std::pair<double, double>> loop_range;  // start, end in track frames
    bool playing = false;
    std::uint64_t plays = 0;  // Cmd::Play and Cmd::Load applied, published as DeckShared::plays
    std::uint64_t moves = 0;  // Cmd::Load and Cmd::Seek applied, published as DeckShared::moves
    float fade = 0;
    bool reverse = false;
    bool ping_pong = false;
    bool backwards = false;  // a bouncing loop runs against the play direction
    float volume = 1.0f;
    bool pfl = false;
    bool keylock = false;
    std::unique_ptr<platform::Stretcher> stretcher;
    float last_transpose = 1.0f;

    fx::Fx fx{44100.0f};  // delay, echo, flanger; run in the mix loop

    fx::Eq3 eq;  // 3-band EQ: sections and gains in dB
    bool eq_flat = true;
    fx::GraphicEq geq;  // sixteen-band graphic EQ: sections and gains in dB
    bool geq_on = true;
    bool geq_flat = true;

    fx::Analyzers analyzers = make_analyzers(44100.0f);
    fx::BandLevels bands{};  // band analyser levels
    float meter = 0;                // peak after the fader

    // A loop acts only while its start is below its end.
    bool loop_active() const { return loop_range && loop_range->first < loop_range->second; }
    // The deck travels backwards when reverse play and the bounce direction differ.
    bool travels_backwards() const { return reverse != backwards; }
};

// Key-lock latency in track frames: the stretcher's delay (at `out_rate`) converted to
// track frames at the deck's rate, negative while travelling backwards; 0 without a
// stretcher or a track. Audio thread (or under the mixer lock), lock-free.
double keylock_latency(const Deck& deck, float out_rate);

// Designs the 3-band EQ / graphic EQ for `out_rate` from the given gains, stores the
// gains and whether they are flat; filter states are kept. Audio thread (or under the
// mixer lock), lock-free.
void set_eq(Deck& deck, const std::array<float, 3>& gains, float out_rate);
void set_geq(Deck& deck, const std::array<float, 16>& gains, bool on, float out_rate);
// Designs the band analysers for `out_rate` with cleared states; levels are kept.
// Audio thread (or under the mixer lock), lock-free.
void analyzers(Deck& deck, float out_rate);

// The deck's block for one render call: empties `scratch` and fills it with exactly
// 2 × frames samples (L, R per frame). With key lock on and a stretcher, the block goes
// through the stretcher using `stretched` and the two buffers are swapped, so the
// finished block is always in `scratch`. Allocates only when a block is longer than
// any before. Audio thread, lock-free.
void deck_block(Deck& deck, float out_rate, std::size_t frames, std::vector<float>& scratch,
                std::vector<float>& stretched);

}  // namespace engine
