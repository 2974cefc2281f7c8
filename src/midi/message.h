#pragma once
// Decoding one received MIDI message into what a binding can match. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace midi {

// A channel message a binding can match.
struct Message {
    std::uint8_t kind = 0;     // Binding::NOTE, CONTROL or PITCH_BEND
    std::uint8_t channel = 0;  // 0..15
    std::uint8_t number = 0;   // note or controller; 0 for pitch bend
    std::uint16_t value = 0;   // 0..127; 0..16383 for pitch bend (centre 8192); 0 for a note-off
    bool operator==(const Message&) const = default;
};

// The message in `bytes` (one message; bytes after it are ignored): a note-off (2 bytes or more,
// value 0), a note-on, a control change or a pitch bend (3 bytes or more each). Absent for anything
// else: empty input, a data byte first, pressure, program change, system messages, a message
// shorter than its kind needs, or one whose data bytes are not 7-bit.
std::optional<Message> decode(std::span<const std::uint8_t> bytes);

// "Note 11 · canal 1 · valeur 127", as shown for the last message received.
std::string describe(const Message& message);

}  // namespace midi
