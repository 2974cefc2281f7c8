#include "analysis/detect_all.h"

#include "analysis/overview_pass.h"
#include "key/detect_key.h"

namespace analysis {

Detection detect_all(std::span<const float> mono, std::uint32_t rate) {
    Detection out;
    auto pass = overview_and_envelopes(mono, rate);
    out.waveform = std::move(pass.waveform);
    out.beat = detect_bpm_from(pass.envelopes, rate);
    out.key = key::detect_key(mono, rate);
    return out;
}

}  // namespace analysis
