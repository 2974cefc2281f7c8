#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace memory {

// What is remembered for one audio file.
struct Memo {
    std::optional<double> bpm;                  // tempo in BPM; absent = no tempo
    std::array<std::optional<double>, 4> cues;  // hot cues 1 to 4 in seconds; absent = empty slot
    double offset = 0.0;                        // first-beat offset in seconds
    std::optional<std::uint8_t> key;            // key index 0..23

    // Field by field, numerically: a NaN never equals anything.
    bool operator==(const Memo&) const = default;
};

// Tempos a memo may hold: anything else (NaN, zero, negative, absurdly high) comes from a damaged or
// hand-edited memory file and reads as no tempo.
inline constexpr double MEMO_BPM_MAX = 999;
inline bool plausible_bpm(double bpm) { return bpm > 0 && bpm <= MEMO_BPM_MAX; }

}  // namespace memory
