// The settings of one deck's three effects (index 0 delay, 1 echo, 2 flanger),
// held by the interface per deck and sent whole to the engine.
#pragma once

#include <array>

namespace fx {

// Delay times, in beats, selected by FxParams::delay_time.
inline constexpr std::array<float, 6> DELAY_BEATS = {1.0f / 8, 1.0f / 4, 1.0f / 2, 3.0f / 4, 1.0f, 2.0f};
// Beats per flanger sweep, selected by FxParams::flanger_sweep.
inline constexpr std::array<float, 6> FLANGER_BEATS = {1, 2, 4, 8, 16, 32};

struct FxParams {
    std::array<float, 3> amount = {0.5f, 0.5f, 0.7f};  // wet amount 0..1
    float delay_time = 2;                              // selector 0..5 into DELAY_BEATS
    float echo_feedback = 0.6f;                        // used clamped to 0..0.95
    float flanger_sweep = 2;                           // selector 0..5 into FLANGER_BEATS
    std::array<bool, 3> on = {false, false, false};

    bool operator==(const FxParams&) const = default;
};

}  // namespace fx
