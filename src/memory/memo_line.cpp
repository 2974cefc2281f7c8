/*
 * Writes and reads one line of the analysis memory file. format_memo_line lays out the nine fields
 * with six-decimal numbers and leaves absent values as empty fields; parse_memo_line splits a line
 * at TABs and reads each field on its own. Both local parsers accept only a number spanning the
 * whole field, so stray text makes that field take its default rather than being partly read.
 */
#include "memory/memo_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

#include "platform/text/utf8.h"

namespace memory {
namespace {

// An unsigned decimal with an optional leading "+", nothing else, within range.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    // from_chars does not take a "+", so it is dropped first; the digit test then refuses an empty
    // field, a second sign or a leading space.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    T value{};
    // For the uint8_t key, "300" overflows: ec is result_out_of_range and the field reads absent.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal or exponent float, "inf", "infinity" or "nan", with an optional sign.
std::optional<double> parse_float(std::string_view text) {
    // from_chars takes a "-" itself but not a "+", so "+" is stripped here and "+-1" is refused
    // rather than read as -1.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Example: "120.5x" stops at the "x", so `end` falls short of the field's end and the whole
    // field is refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void append_optional(fmt::memory_buffer& out, const std::optional<double>& value) {
    // Absent writes nothing, which leaves an empty field between its TABs.
    if (value) fmt::format_to(std::back_inserter(out), "{:.6f}", *value);
}

}  // namespace

void format_memo_line(fmt::memory_buffer& out, std::string_view path, std::uint64_t mtime,
                      const Memo& memo) {
    out.append(platform::escape_bytes(path));
    fmt::format_to(std::back_inserter(out), "\t{}\t", mtime);
    append_optional(out, memo.bpm);
    fmt::format_to(std::back_inserter(out), "\t{:.6f}\t", memo.offset);
    if (memo.key) fmt::format_to(std::back_inserter(out), "{}", *memo.key);
    for (const auto& cue : memo.cues) {
        out.push_back('\t');
        append_optional(out, cue);
    }
    out.push_back('\n');
}

std::optional<MemoLine> parse_memo_line(std::string_view line) {
    std::array<std::string_view, 9> fields;
    std::size_t count = 0;
    for (;;) {
        auto tab = line.find('\t');
        // The ninth field ends at the next TAB, so anything after it is dropped; a line of only
        // "abc" gives one field and is refused below.
        fields[count++] = line.substr(0, tab);
        if (count == fields.size() || tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (count < fields.size()) return std::nullopt;
    MemoLine parsed;
    parsed.path = platform::unescape_bytes(fields[0]);
    parsed.mtime = parse_unsigned<std::uint64_t>(fields[1]).value_or(0);
    // Values no analysis or deck could have written (a NaN, an infinity, a tempo out of range) read as
    // absent, or 0 for the offset.
    parsed.memo.bpm = parse_float(fields[2]);
    // Example: "0" and "1500" parse but fail plausible_bpm and become absent; a NaN fails both of
    // its comparisons.
    if (parsed.memo.bpm && !plausible_bpm(*parsed.memo.bpm)) parsed.memo.bpm.reset();
    const auto offset = parse_float(fields[3]);
    parsed.memo.offset = offset && std::isfinite(*offset) ? *offset : 0.0;
    parsed.memo.key = parse_unsigned<std::uint8_t>(fields[4]);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto cue = parse_float(fields[5 + i]);
        // A cue that fails to parse, or is infinite or NaN, leaves its slot empty.
        if (cue && std::isfinite(*cue)) parsed.memo.cues[i] = cue;
    }
    return parsed;
}

}  // namespace memory
