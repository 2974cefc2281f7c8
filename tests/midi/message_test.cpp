// Decoding received bytes into the messages a binding can match.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "midi/action.h"
#include "midi/message.h"

namespace midi {
namespace {

TEST(Decode, ChannelMessagesAndWhatIsDropped) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<Message> message;
    };
    const Case cases[] = {
        {{0x80, 60, 100}, Message{Binding::NOTE, 0, 60, 0}},      // note-off: value 0, velocity ignored
        {{0x8F, 60}, Message{Binding::NOTE, 15, 60, 0}},          // two bytes are enough
        {{0x93, 60, 0}, Message{Binding::NOTE, 3, 60, 0}},        // note-on of velocity 0
        {{0x90, 11, 127}, Message{Binding::NOTE, 0, 11, 127}},
        {{0xB5, 7, 64}, Message{Binding::CONTROL, 5, 7, 64}},
        {{0xE1, 0, 64}, Message{Binding::PITCH_BEND, 1, 0, 8192}},  // centre
        {{0xE0, 127, 127}, Message{Binding::PITCH_BEND, 0, 0, 16383}},
        {{0xE0, 0, 0}, Message{Binding::PITCH_BEND, 0, 0, 0}},
        {{0x90, 11, 127, 0x80, 11}, Message{Binding::NOTE, 0, 11, 127}},  // bytes after the message
        {{}, std::nullopt},
        {{0x40, 11, 127}, std::nullopt},   // a data byte first
        {{0x80}, std::nullopt},
        {{0x90, 11}, std::nullopt},
        {{0xB0, 7}, std::nullopt},
        {{0xE0, 0}, std::nullopt},
        {{0xA0, 11, 127}, std::nullopt},   // polyphonic pressure
        {{0xC0, 5}, std::nullopt},         // program change
        {{0xD0, 40}, std::nullopt},        // channel pressure
        {{0xF8, 0, 0}, std::nullopt},      // timing clock
        {{0xF0, 0x7E, 0xF7}, std::nullopt},
        {{0xFE}, std::nullopt},
        {{0x90, 11, 0xFF}, std::nullopt},  // not 7-bit data
        {{0xE0, 0xFF, 0xFF}, std::nullopt},
        {{0xB0, 0x87, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.message) << ::testing::PrintToString(c.bytes);
    }
}

TEST(Decode, DescriptionNamesKindChannelFromOneAndValue) {
    EXPECT_EQ(describe(Message{Binding::NOTE, 0, 11, 127}), "Note 11 · canal 1 · valeur 127");
    EXPECT_EQ(describe(Message{Binding::CONTROL, 9, 7, 0}), "CC 7 · canal 10 · valeur 0");
    EXPECT_EQ(describe(Message{Binding::PITCH_BEND, 15, 0, 8192}), "Pitch bend · canal 16 · valeur 8192");
}

}  // namespace
}  // namespace midi
