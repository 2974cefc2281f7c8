// The mapping text: writing a map, reading lines by the decimal rules, and random maps and texts.

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "midi/map.h"

namespace midi {
namespace {

// Each line holds the action text, then the kind as its number (144 for NOTE, 176 for CONTROL, 224
// for PITCH_BEND), channel, number and offset as 0 or 1. Fields are tab-separated and each line
// ends with a line feed.
TEST(MapText, OneLinePerBindingInMapOrder) {
    const Map map = {
        {Action(Action::Play, 0), Binding{Binding::NOTE, 0, 11, false}},
        {Action(Action::Jog, 1), Binding{Binding::CONTROL, 3, 22, true}},
        {Action(Action::HotCue, 1, 3), Binding{Binding::PITCH_BEND, 15, 0, false}},
    };
    const std::string text = map_text(map);
    EXPECT_EQ(text, "Play(0)\t144\t0\t11\t0\nJog(1)\t176\t3\t22\t1\nHotCue(1, 3)\t224\t15\t0\t0\n");
    EXPECT_EQ(parse_map(text), map);
    EXPECT_EQ(map_text({}), "");
    EXPECT_TRUE(parse_map("").empty());
}

// A kept line has exactly five fields and an action text that parses. Channel and number must be
// decimal digits up to 255. One leading '+' and any number of leading zeros are allowed. A field
// that is empty, signed '-', spaced, hex or too large drops the whole line. The offset field never
// drops a line: anything but exactly "1" reads as false.
TEST(ParseMap, LinesAreKeptOrSkippedByTheFieldRules) {
    struct Case {
        const char* line;
        bool kept;
        Binding binding;
    };
    // Binding is built here from the kind's number, so 144 stands for NOTE.
    const Case cases[] = {
        {"Play(0)\t144\t0\t11\t0", true, {144, 0, 11, false}},
        {"Play(0)\t144\t0\t11\t1", true, {144, 0, 11, true}},
        {"Play(0)\t144\t0\t11\t1 ", true, {144, 0, 11, false}},   // only "1" exactly sets the offset
        {"Play(0)\t144\t0\t11\ttrue", true, {144, 0, 11, false}},
        {"Play(0)\t144\t0\t11\t", true, {144, 0, 11, false}},
        {"Play(0)\t144\t0\t+5\t0", true, {144, 0, 5, false}},
        {"Play(0)\t144\t0\t007\t0", true, {144, 0, 7, false}},
        {"Play(0)\t255\t20\t255\t0", true, {255, 20, 255, false}},  // loads, never matches
        {"Play(0)\t144\t0\t0000000000000000000000011\t0", true, {144, 0, 11, false}},
        {"Play(0)\t144\t0\t256\t0", false, {}},
        {"Play(0)\t144\t0\t-1\t0", false, {}},
        {"Play(0)\t144\t0\t+\t0", false, {}},
        {"Play(0)\t144\t0\t\t0", false, {}},
        {"Play(0)\t144\t0\t 5\t0", false, {}},
        {"Play(0)\t144\t0\t5 \t0", false, {}},
        {"Play(0)\t144\t0\t0x5\t0", false, {}},
        {"Play(0)\t144\t0\t99999999999999999999\t0", false, {}},
        {"Play(0)\t144\t0\t11\t0\t", false, {}},       // a sixth, empty field
        {"Play(0)\t144\t0\t11", false, {}},
        {"Play(2)\t144\t0\t11\t0", false, {}},
        {"play(0)\t144\t0\t11\t0", false, {}},
        {"action\tkind\tchannel\tnumber\toffset", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Each case is a single line, so a kept line must give exactly one entry.
        const Map map = parse_map(c.line);
        if (!c.kept) {
            EXPECT_TRUE(map.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(map.size(), 1u) << c.line;
        EXPECT_EQ(map[0].action, Action(Action::Play, 0));
        EXPECT_EQ(map[0].binding, c.binding) << c.line;
    }
}

// A carriage return before the line feed is dropped. The last line is read even without a line
// feed, so all three texts give the same two entries.
TEST(ParseMap, CrlfReadsLikeLfAndALastLineNeedsNoLineFeed) {
    const std::string lf = "Play(0)\t144\t0\t11\t1\nCrossfader\t176\t0\t7\t0\n";
    const std::string crlf = "Play(0)\t144\t0\t11\t1\r\nCrossfader\t176\t0\t7\t0\r\n";
    const std::string open_end = "Play(0)\t144\t0\t11\t1\nCrossfader\t176\t0\t7\t0";
    ASSERT_EQ(parse_map(lf).size(), 2u);
    EXPECT_EQ(parse_map(crlf), parse_map(lf));
    EXPECT_EQ(parse_map(open_end), parse_map(lf));
}

// The garbage and blank lines vanish without touching their neighbours. The two bindings of
// Play(0) both stay, in text order. The same note on a second action is kept too.
TEST(ParseMap, DuplicatesStayInTextOrderAndBadLinesDropAlone) {
    const Map map = parse_map("Play(0)\t144\t0\t11\t0\n"
                              "garbage\n"
                              "\n"
                              "Play(0)\t144\t0\t12\t0\n"
                              "Cue(0)\t144\t0\t11\t0\n");
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].binding.number, 11);
    EXPECT_EQ(map[1].binding.number, 12);
    EXPECT_EQ(map[2].action, Action(Action::Cue, 0));
}

// Random maps of every action and any byte in each binding field come back whole through their
// text; random texts, of the format's own pieces or of any bytes, never break the reader, give at
// most one entry per line, and what they give reads back the same.
TEST(MapProperty, RandomMapsRoundTripAndRandomTextsParse) {
    // A fixed seed makes every round reproducible.
    std::mt19937 random(20240516);
    const auto actions = Action::all();
    std::uniform_int_distribution<std::size_t> pick(0, actions.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 150);
    // Every byte is drawn for kind, channel and number, including values no decoded message
    // carries. The text must still carry them back unchanged.
    for (int round = 0; round < 3000; ++round) {
        Map map;
        const int n = length(random);
        for (int i = 0; i < n; ++i) {
            map.push_back({actions[pick(random)],
                           Binding{static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                                   static_cast<std::uint8_t>(byte(random)), byte(random) % 2 == 0}});
        }
        ASSERT_EQ(parse_map(map_text(map)), map) << "round " << round;
    }

    // The pieces mix the format's own separators and line ends, the bounds 255 and 256, signs and
    // valid action texts. They also include a non-ASCII letter, a 0xFF byte and a NUL.
    const std::string pieces[] = {"\t", "\n", "\r", "\r\n", "+", "-", "0", "1", "9", "255", "256", "Play(0)",
                                  "HotCue(1, 3)", "Crossfader", "(", ")", ", ", " ", "é", "\xff", std::string(1, '\0')};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) text += pieces[piece(random)];
        const Map map = parse_map(text);
        // Each entry comes from one line, and a text with k line feeds has at most k + 1 lines.
        EXPECT_LE(map.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        // Whatever a messy text yields must survive being written and read again.
        EXPECT_EQ(parse_map(map_text(map)), map);
    }
    std::uniform_int_distribution<int> any_byte(0, 255);
    // Fully random bytes, NUL included, need only read, write and read back to the same map.
    for (int round = 0; round < 5000; ++round) {
        std::string text(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : text) c = static_cast<char>(any_byte(random));
        const Map map = parse_map(text);
        EXPECT_EQ(parse_map(map_text(map)), map);
    }
}

}  // namespace
}  // namespace midi
