// Pieces shared by the three property-list readers (not part of the public interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/plist.h"

namespace platform::plist {

// Builds one dictionary: entries in insertion order, a repeated key keeps its first
// position and takes the later value. While small, a 256-bit filter of key hashes spares
// the linear look-up for almost every new key; once large, a hash map takes over, so a
// dictionary of n entries costs O(n).
class DictBuilder {
public:
    void insert(std::string&& key, Value&& value);
    Dict finish() { return std::move(dict_); }

private:
    static constexpr std::size_t SMALL_LIMIT = 64;
    Dict dict_;
    std::uint64_t filter_[4] = {0, 0, 0, 0};
    std::unordered_map<std::string, std::size_t> index_;
};

// The failure text of every reader for nesting past MAX_DEPTH.
std::string too_deep_text();

// Return: the value of hexadecimal digit `c` (either case), or -1 for any other character.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the UTF-8 encoding of code point `cp` (U+FFFD for a surrogate or a value past
// U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace platform::plist
