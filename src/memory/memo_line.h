#pragma once
// One line of "analyses.tsv": nine TAB-separated fields (path, modification time, tempo, offset,
// key, cue 1..4), ending in LF.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "memory/memo.h"

namespace memory {

struct MemoLine {
    std::string path;
    std::uint64_t mtime = 0;
    Memo memo;
};

// Appends the line for one entry, LF included. The path goes in escaped (platform::escape_bytes),
// so that a name of any bytes reads back as itself; numbers as "{:.6f}", absent values as empty
// fields, so every line holds exactly eight TABs.
void format_memo_line(fmt::memory_buffer& out, std::string_view path, std::uint64_t mtime,
                      const Memo& memo);

// Parses one line (without its LF). The path is unescaped (platform::unescape_bytes: a path that
// an older file wrote as it stood reads the same). Return: absent for fewer than nine fields;
// fields after the ninth are ignored; an unparsable field takes its default (0 for the time and
// the offset, absent otherwise).
std::optional<MemoLine> parse_memo_line(std::string_view line);

}  // namespace memory
