/*
 * Reads and writes the mapping text and applies one MapChange to a Map. parse_map cuts the text
 * into lines, parse_line cuts each line at tabs and checks it, and byte_decimal reads the numeric
 * fields. map_text writes the fields in the same order, so any map that parse_map produced is
 * written back as text that parse_map reads to the same entries.
 */
#include "midi/map.h"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace midi {
namespace {

constexpr std::size_t FIELDS = 5;

// An unsigned 8-bit decimal: one or more ASCII digits after an optional "+", 0..255.
std::optional<std::uint8_t> byte_decimal(std::string_view field) {
    // A "+" alone leaves an empty field, which the next check rejects.
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // The check runs after each digit, so long runs cannot overflow: "256" fails at its last
        // digit, while "0255" gives 255.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<MapEntry> parse_line(std::string_view line) {
    std::array<std::string_view, FIELDS> fields;
    std::size_t count = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        // The check comes before storing, so a sixth field rejects the line instead of writing
        // past the array.
        if (count == FIELDS) return std::nullopt;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    // An empty line gives one empty field and is rejected here.
    if (count != FIELDS) return std::nullopt;
    const auto kind = byte_decimal(fields[1]);
    const auto channel = byte_decimal(fields[2]);
    const auto number = byte_decimal(fields[3]);
    if (!kind || !channel || !number) return std::nullopt;
    const auto action = Action::parse(fields[0]);
    if (!action) return std::nullopt;
    // Only an exact "1" sets the offset; any other fifth field clears it.
    return MapEntry{*action, Binding{*kind, *channel, *number, fields[4] == "1"}};
}

}  // namespace

void MapChange::apply_to(Map& map) const {
    std::erase_if(map, [&](const MapEntry& entry) {
        // Matching ignores the offset, so relearning a control that is already bound in the other
        // encoder mode still removes its old entry.
        return entry.action == action ||
               (kind == Learn && entry.binding.matches(binding.kind, binding.channel, binding.number));
    });
    if (kind == Learn) map.push_back({action, binding});
}

std::string map_text(const Map& map) {
    fmt::memory_buffer out;
    for (const MapEntry& entry : map) {
        const Binding& b = entry.binding;
        fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\t{}\n", entry.action.text(), b.kind, b.channel,
                       b.number, b.offset ? 1 : 0);
    }
    return fmt::to_string(out);
}

Map parse_map(std::string_view text) {
    Map map;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (auto entry = parse_line(line)) map.push_back(*entry);
    }
    return map;
}

}  // namespace midi
