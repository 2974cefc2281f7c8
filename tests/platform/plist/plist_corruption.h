// Random damage to a document the plist readers accept.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/plist/plist.h"

namespace test_plist {

// Parses 5000 copies of `ok`, each first damaged by `damage(copy)`. Both outcomes must occur, so the
// readers' paths past the first error are exercised too.
template <class Damage>
void expect_both_outcomes_after_damage(const std::string& ok, Damage damage) {
    int failures = 0, successes = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string bytes = ok;
        damage(bytes);
        if (platform::plist::parse(std::move(bytes))) {
            ++successes;
        } else {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
}

}  // namespace test_plist
