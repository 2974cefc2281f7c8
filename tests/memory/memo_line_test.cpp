/*
 * Checks format_memo_line, which writes a path, a modification time and a Memo as one line of nine
 * TAB-separated fields ending in LF, and checks parse_memo_line, which reads such a line back. The
 * fields are path, time, tempo, offset, key and four cues. Absent values leave their field empty,
 * and numbers are written with six decimals. The parse table shows which fields fall back to
 * defaults. Further tests check that writing then reading gives back the same memo, that unescaped
 * paths from older files still read, and how Memo equality treats zero, empty and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "memory/memo_line.h"

namespace {

using memory::Memo;
using Cues = std::array<std::optional<double>, 4>;

// The returned line includes its final LF.
std::string line_of(std::string_view path, std::uint64_t mtime, const Memo& memo) {
    fmt::memory_buffer out;
    memory::format_memo_line(out, path, mtime, memo);
    return fmt::to_string(out);
}

TEST(MemoLine, WritesSixDecimalsAndKeepsEveryTab) {
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t mtime;
        Memo memo;
        std::string expected;
    };
    // The offset is written even when the memo is default, as 0.000000. 1234.5678904 rounds to
    // 1234.567890. In paths, TAB, LF and backslash are escaped, and a non-UTF-8 byte becomes a
    // backslash, x and two hex digits.
    const Case cases[] = {
        {"example line", "/Music/a.mp3", 1700000000, Memo{124.0, {30.5, {}, {}, {}}, 0.2, 9},
         "/Music/a.mp3\t1700000000\t124.000000\t0.200000\t9\t30.500000\t\t\t\n"},
        {"tempo 128, nothing else", "/b.flac", 5, Memo{128.0, {}, 0.0, {}},
         "/b.flac\t5\t128.000000\t0.000000\t\t\t\t\t\n"},
        {"no tempo, all cues", "/c", 0, Memo{{}, {1.0, 2.25, 3.125, 1234.5678904}, -0.0125, 23},
         "/c\t0\t\t-0.012500\t23\t1.000000\t2.250000\t3.125000\t1234.567890\n"},
        {"TAB, LF and backslash in the path escaped", "/a\tb\nc\\d.mp3", 1, Memo{},
         "/a\\tb\\nc\\\\d.mp3\t1\t\t0.000000\t\t\t\t\t\n"},
        {"bytes that are not UTF-8 in the path escaped", "/caf\xe9.mp3", 1, Memo{},
         "/caf\\xe9.mp3\t1\t\t0.000000\t\t\t\t\t\n"},
        {"largest time", "/d", UINT64_MAX, Memo{},
         "/d\t18446744073709551615\t\t0.000000\t\t\t\t\t\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = line_of(c.path, c.mtime, c.memo);
        EXPECT_EQ(line, c.expected);
        // Escaping is what keeps TABs inside a path from adding fields, so every line has exactly
        // eight TABs.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8);
    }
}

TEST(MemoLine, ReadsFieldsWithTheirDefaults) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<memory::MemoLine> expected;
    };
    // A line with fewer than nine fields is skipped, and fields past the ninth are ignored. A
    // leading plus is accepted. A field that is not wholly a valid number, such as " 5", "1,5",
    // "+-1" or a negative time or key, reads as its default. A time of 2^64 reads 0. A key up to
    // 255 is kept, and 256 reads as absent. A tempo must be finite and above zero (999 kept, 1e300
    // dropped). A non-finite offset reads 0, and a non-finite cue reads as absent.
    const Case cases[] = {
        {"nine fields", "/a.mp3\t1700000000\t124.000000\t0.200000\t9\t30.500000\t\t\t",
         memory::MemoLine{"/a.mp3", 1700000000, Memo{124.0, {30.5, {}, {}, {}}, 0.2, 9}}},
        {"eight fields skipped", "/a.mp3\t1\t124\t0.2\t9\t30.5\t\t", std::nullopt},
        {"one field skipped", "/a.mp3", std::nullopt},
        {"empty line skipped", "", std::nullopt},
        {"ten fields, tenth ignored", "/a\t1\t\t0\t\t\t\t\t4.5\tsurplus\t",
         memory::MemoLine{"/a", 1, Memo{{}, Cues{std::nullopt, std::nullopt, std::nullopt, 4.5}, 0.0, {}}}},
        {"plus signs", "/a\t+17\t+128.5\t+0.25\t+9\t+1\t\t\t",
         memory::MemoLine{"/a", 17, Memo{128.5, {1.0, {}, {}, {}}, 0.25, 9}}},
        {"bad numbers take defaults", "/a\t-1\tx\t0.2s\t-3\t1,5\t+-1\t \t",
         memory::MemoLine{"/a", 0, Memo{}}},
        {"time out of range reads 0", "/a\t18446744073709551616\t\t\t\t\t\t\t",
         memory::MemoLine{"/a", 0, Memo{}}},
        {"time with space reads 0", "/a\t 5\t\t\t\t\t\t\t", memory::MemoLine{"/a", 0, Memo{}}},
        {"key 255 kept", "/a\t1\t\t\t255\t\t\t\t", memory::MemoLine{"/a", 1, Memo{{}, {}, 0.0, 255}}},
        {"key 256 absent", "/a\t1\t\t\t256\t\t\t\t", memory::MemoLine{"/a", 1, Memo{}}},
        {"exponent and negative", "/a\t1\t1.28e2\t-0.5\t0\t\t\t\t1e1",
         memory::MemoLine{"/a", 1, Memo{128.0, Cues{std::nullopt, std::nullopt, std::nullopt, 10.0}, -0.5, 0}}},
        {"path with spaces and =", "/m/a b=c.mp3\t2\t\t\t\t\t\t\t",
         memory::MemoLine{"/m/a b=c.mp3", 2, Memo{}}},
        // A damaged or hand-edited file: values no analysis writes read as absent (or 0 for the offset).
        {"tempo nan", "/a\t1\tnan\t\t\t\t\t\t", memory::MemoLine{"/a", 1, Memo{}}},
        {"tempo negative", "/a\t1\t-120.0\t\t\t\t\t\t", memory::MemoLine{"/a", 1, Memo{}}},
        {"tempo zero", "/a\t1\t0.0\t\t\t\t\t\t", memory::MemoLine{"/a", 1, Memo{}}},
        {"tempo infinite", "/a\t1\tinf\t\t\t\t\t\t", memory::MemoLine{"/a", 1, Memo{}}},
        {"tempo absurd", "/a\t1\t1e300\t\t\t\t\t\t", memory::MemoLine{"/a", 1, Memo{}}},
        {"tempo 999 kept", "/a\t1\t999\t\t\t\t\t\t", memory::MemoLine{"/a", 1, Memo{999.0, {}, 0.0, {}}}},
        {"offset and cues not finite", "/a\t1\t\tnan\t\tinf\t-inf\tnan\t2",
         memory::MemoLine{"/a", 1, Memo{{}, Cues{std::nullopt, std::nullopt, std::nullopt, 2.0}, 0.0, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = memory::parse_memo_line(c.line);
        // Comparing presence first stops a case before an empty result is dereferenced.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->path, c.expected->path);
        EXPECT_EQ(parsed->mtime, c.expected->mtime);
        EXPECT_EQ(parsed->memo, c.expected->memo);
    }
}

TEST(MemoLine, ReadsWhatItWrites) {
    // These values survive six decimals (0.015625 exactly). A cue at 0.0 must come back as a cue,
    // not as an empty slot.
    const Memo memo{97.123456, {0.0, {}, 61.25, 300.000001}, 0.015625, 12};
    // The third path holds a literal backslash followed by "xe9", which escaping must keep apart
    // from the raw byte in the second path.
    for (const std::string path : {"/x/y.m4a", "/x/Été \xe9\t\\.m4a", "/x/\\xe9"}) {
        SCOPED_TRACE(path);
        const std::string line = line_of(path, 42, memo);
        // The final LF is cut off, since the parser takes a line without its ending.
        auto parsed = memory::parse_memo_line(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->path, path);
        EXPECT_EQ(parsed->mtime, 42u);
        EXPECT_EQ(parsed->memo, memo);
    }
}

// Paths as an older memory wrote them, without escapes, read as they stand.
TEST(MemoLine, ReadsPathsOfAnOlderFile) {
    // A backslash that starts no escape, a valid multi-byte sequence and a space are all read
    // unchanged.
    for (const std::string path : {"/AC\\DC/a.mp3", "/caf\xEF\xBF\xBD.mp3", "/a b.mp3"}) {
        SCOPED_TRACE(path);
        const auto parsed = memory::parse_memo_line(path + "\t1\t120.000000\t0.000000\t\t\t\t\t");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->path, path);
    }
}

// Equality compares values numerically: -0.0 equals 0.0, an empty optional differs from one
// holding 0, and a NaN tempo makes a memo unequal even to itself.
TEST(Memo, EqualityIsNumericAndNaNNeverEquals) {
    const Memo a{120.0, {1.0, {}, {}, {}}, 0.5, 3};
    Memo b = a;
    EXPECT_EQ(a, b);
    b.offset = -0.0;
    Memo a0 = a;
    a0.offset = 0.0;
    EXPECT_EQ(a0, b);  // numerically equal
    b = a;
    b.cues[1] = 0.0;
    EXPECT_NE(a, b);  // empty slot differs from a cue at 0
    b = a;
    b.key = std::nullopt;
    EXPECT_NE(a, b);
    Memo nan = a;
    nan.bpm = std::nan("");
    EXPECT_NE(nan, nan);
}

}  // namespace
