// Camelot notation of the key indices, and which keys mix together harmonically.
#pragma once

#include <cstdint>
#include <string>

namespace key {

// A key on the Camelot wheel: number 1..12 around the circle of fifths, letter A (minor) or B (major).
struct Camelot {
    int number = 0;
    bool minor = false;

    bool operator==(const Camelot&) const = default;
};

// The wheel position of key `index` (a minor key sits with its relative major). Pre: index < 24.
Camelot camelot_of(std::uint8_t index);

// "8B" for C major (0), "8A" for A minor (21), "9B" for G major (7). Pre: index < 24.
std::string camelot(std::uint8_t index);

// Whether two keys mix: same letter and the same or a neighbouring number (12 neighbours 1), or
// the other letter at the same number. Pre: both < 24.
bool compatible(std::uint8_t a, std::uint8_t b);

}  // namespace key
