/*
 * Places key indices on the Camelot wheel, formats them, and judges two keys compatible by their
 * distance around the wheel.
 */
#include "key/camelot.h"

#include <fmt/format.h>

namespace key {

Camelot camelot_of(std::uint8_t index) {
    const bool minor = index >= 12;
    int tonic = index % 12;
    if (minor) tonic = (tonic + 3) % 12;  // its relative major
    // Examples: C major 0 gives (0 + 7) % 12 + 1 = 8, so 8B; G major 7 gives 56 % 12 + 1 = 9, so
    // 9B; A minor 21 has tonic 9 and relative major 0, so 8A.
    return {(7 * tonic + 7) % 12 + 1, minor};
}

std::string camelot(std::uint8_t index) {
    const Camelot c = camelot_of(index);
    return fmt::format("{}{}", c.number, c.minor ? 'A' : 'B');
}

bool compatible(std::uint8_t a, std::uint8_t b) {
    const Camelot x = camelot_of(a);
    const Camelot y = camelot_of(b);
    // The added 12 keeps the remainder non-negative, and wrap-around counts as adjacent: 12
    // against 1 gives 11.
    const int apart = (x.number - y.number + 12) % 12;
    if (x.minor == y.minor) return apart == 0 || apart == 1 || apart == 11;
    return apart == 0;
}

}  // namespace key
