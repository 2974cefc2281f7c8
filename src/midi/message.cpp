#include "midi/message.h"

#include <fmt/format.h>

#include "midi/action.h"

namespace midi {

std::optional<Message> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::uint8_t status = bytes[0];
    // Data bytes are 7-bit: a byte with its top bit set is no value of this message (it would
    // carry a value past 127, or a bend past 16383, into the controls).
    const auto data_ok = [&](std::size_t count) {
        if (bytes.size() < 1 + count) return false;
        for (std::size_t i = 1; i <= count; ++i) {
            if (bytes[i] & 0x80) return false;
        }
        return true;
    };
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    switch (status & 0xF0) {
    case 0x80:
        if (!data_ok(1)) return std::nullopt;
        return Message{Binding::NOTE, channel, bytes[1], 0};
    case 0x90:
        if (!data_ok(2)) return std::nullopt;
        return Message{Binding::NOTE, channel, bytes[1], bytes[2]};
    case 0xB0:
        if (!data_ok(2)) return std::nullopt;
        return Message{Binding::CONTROL, channel, bytes[1], bytes[2]};
    case 0xE0:
        if (!data_ok(2)) return std::nullopt;
        return Message{Binding::PITCH_BEND, channel, 0, static_cast<std::uint16_t>(bytes[1] + 128 * bytes[2])};
    default:
        return std::nullopt;
    }
}

std::string describe(const Message& message) {
    return fmt::format("{} · valeur {}", describe(message.kind, message.channel, message.number), message.value);
}

}  // namespace midi
