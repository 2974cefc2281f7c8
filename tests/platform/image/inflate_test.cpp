// Inflating within a bound: never more than asked for whatever the stream holds, what a damaged or
// cut stream gave before its fault, and the zero padding after.
#include "platform/image/inflate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/hostile_files.h"

namespace {

using hostile::Bytes;

TEST(InflateAtMost, GivesWhatTheStreamHoldsUpToTheBoundThenZeros) {
    const Bytes head = {'h', 'e', 'a', 'd'};
    const Bytes whole = hostile::deflated(head, 3 << 20);  // "head" and 3 MB of zeros
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    Bytes damaged = whole;
    damaged[0] ^= 0xff;  // the zlib header
    struct Case {
        const char* name;
        const Bytes& stream;
        std::size_t most;
        std::size_t size;  // what it gives
    };
    const Case cases[] = {
        {"whole", whole, 8 << 20, 4 + (3 << 20)},
        {"bounded", whole, 1000, 1000},
        {"cut short", cut, 8 << 20, 0},  // some of it, checked below
        {"damaged", damaged, 8 << 20, 0},
        {"not zlib", head, 8 << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Inflated out = platform::inflate_at_most(c.stream, c.most, 64);
        if (std::string(c.name) == "cut short") {
            EXPECT_GT(out.size, 4u);
            EXPECT_LT(out.size, std::size_t{3} << 20);
        } else {
            EXPECT_EQ(out.size, c.size);
        }
        if (out.size >= 4) {
            EXPECT_EQ(Bytes(out.data.get(), out.data.get() + 4), head);
        }
        for (std::size_t i = out.size; i < out.size + 64; ++i) ASSERT_EQ(out.data[i], 0) << "padding at " << i;
    }
}

}  // namespace
