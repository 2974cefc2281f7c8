/*
 * Computes a track's overview, tempo and key from its mono signal, where one pass yields both the
 * waveform and the beat envelopes that tempo detection reads.
 */
#include "analysis/detect_all.h"

#include "analysis/overview_pass.h"
#include "key/detect_key.h"

namespace analysis {

std::vector<float> mono_of(std::span<const float> stereo) {
    // Integer division drops an odd trailing sample, a partial frame.
    std::vector<float> mono(stereo.size() / 2);
    const float* s = stereo.data();
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (s[2 * i] + s[2 * i + 1]) * 0.5f;
    return mono;
}

Detection detect_all(std::span<const float> mono, std::uint32_t rate) {
    Detection out;
    auto pass = overview_and_envelopes(mono, rate);
    out.waveform = std::move(pass.waveform);
    // Absent when the envelopes cover under about eight seconds or hold no onset.
    out.beat = detect_bpm_from(pass.envelopes, rate);
    out.key = key::detect_key(mono, rate);
    return out;
}

}  // namespace analysis
