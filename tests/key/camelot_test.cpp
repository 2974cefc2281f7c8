#include "key/camelot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Camelot, EveryKeyHasItsWheelCode) {
    // Majors C..B, then minors C..B.
    const char* expected[24] = {"8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B",
                                "5A", "12A", "7A", "2A", "9A", "4A", "11A", "6A", "1A", "8A", "3A", "10A"};
    std::set<std::string> seen;
    for (std::uint8_t k = 0; k < 24; ++k) {
        EXPECT_EQ(key::camelot(k), expected[k]) << int(k);
        seen.insert(key::camelot(k));
    }
    EXPECT_EQ(seen.size(), 24u) << "each code once";
}

TEST(Camelot, CompatibleKeysAreNeighboursOrRelatives) {
    // From A minor (8A): 8A, 7A, 9A and 8B mix; nothing else does.
    std::set<std::string> with_a_minor;
    for (std::uint8_t k = 0; k < 24; ++k) {
        if (key::compatible(21, k)) with_a_minor.insert(key::camelot(k));
    }
    EXPECT_EQ(with_a_minor, (std::set<std::string>{"7A", "8A", "9A", "8B"}));

    // Across the 12 / 1 seam: B major (1B) mixes with E major (12B) and with Ab minor (1A), not 12A.
    std::set<std::string> with_b_major;
    for (std::uint8_t k = 0; k < 24; ++k) {
        if (key::compatible(11, k)) with_b_major.insert(key::camelot(k));
    }
    EXPECT_EQ(with_b_major, (std::set<std::string>{"12B", "1B", "2B", "1A"}));

    for (std::uint8_t a = 0; a < 24; ++a) {
        for (std::uint8_t b = 0; b < 24; ++b) EXPECT_EQ(key::compatible(a, b), key::compatible(b, a));
    }
}

}  // namespace
