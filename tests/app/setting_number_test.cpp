/*
 * Checks that app::setting_number reads text as a whole number or a float only when it holds
 * nothing but the number, after at most one leading plus; anything else gives an empty optional.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/setting_number.h"

namespace {

TEST(SettingNumber, OneLeadingPlusAndNothingAround) {
    struct Case {
        std::string_view text;
        std::optional<std::size_t> whole;
        std::optional<float> real;
    };
    // "-2" and "2.5" have no whole reading yet parse as floats, while "+-0" and "++2" fail for
    // both types, so a plus never combines with another sign.
    for (const Case& c : {Case{"2", 2, 2.0f}, Case{"+2", 2, 2.0f}, Case{"", {}, {}}, Case{"+", {}, {}},
                          Case{"++2", {}, {}}, Case{"+-2", {}, {}}, Case{"+-0", {}, {}}, Case{"-2", {}, -2.0f},
                          Case{" 2", {}, {}}, Case{"2 ", {}, {}}, Case{"2.5", {}, 2.5f}, Case{"deux", {}, {}}}) {
        EXPECT_EQ(app::setting_number<std::size_t>(c.text), c.whole) << c.text;
        EXPECT_EQ(app::setting_number<float>(c.text), c.real) << c.text;
    }
}

}  // namespace
