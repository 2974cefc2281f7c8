// Key indices: 0..11 major keys with tonic C..B, 12..23 minor keys with the same tonics.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace key {

// Pitch-class names from C upwards by semitone.
inline constexpr std::array<std::string_view, 12> KEY_NAMES = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                               "F#", "G",  "Ab", "A",  "Bb", "B"};

// "Am" for 21, "Bb" for 10. Pre: index < 24.
inline std::string key_name(std::uint8_t index) {
    std::string name(KEY_NAMES[index % 12]);
    if (index >= 12) name += 'm';
    return name;
}

}  // namespace key
