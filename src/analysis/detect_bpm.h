// Tempo and first-beat detection from the mono signal of a track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace analysis {

struct Beat {
    double bpm = 0;     // rounded to 0.01
    double offset = 0;  // seconds of the first beat, 0 <= offset < 60 / bpm (unrounded)
};

// Onset-strength envelope (bass rises weigh 1.5 times the full-band rises), adaptive
// threshold, autocorrelation weighted by a tempo prior around 120 BPM, folding into
// 70..180 BPM, then a search in 0.01 BPM steps that also finds the beat phase.
// Pre: `mono` holds one sample per frame; rate > 0.
// Return: absent for under about eight seconds, silence or no periodicity.
// Pure; any thread except the audio thread; takes tens of milliseconds for a whole
// track, shared with up to three threads of its own (joined before it returns) when
// the track is long.
std::optional<Beat> detect_bpm(std::span<const float> mono, std::uint32_t rate);

struct BeatEnvelopes;

// The same from envelopes already computed (see beat_envelopes.h).
std::optional<Beat> detect_bpm_from(const BeatEnvelopes& envelopes, std::uint32_t rate);

}  // namespace analysis
