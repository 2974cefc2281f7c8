// Pieces shared by the three property-list readers (not part of the public interface).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/plist.h"

namespace platform::plist {

// Builds one dictionary: entries in insertion order, a repeated key keeps its first
// position and takes the later value. Linear look-up while small, hashed once large,
// so a dictionary of n entries costs O(n).
class DictBuilder {
public:
    void insert(std::string&& key, Value&& value);
    Dict finish() { return std::move(dict_); }

private:
    static constexpr std::size_t LINEAR_LIMIT = 16;
    Dict dict_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Appends the UTF-8 encoding of code point `cp` (U+FFFD for a surrogate or a value past
// U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace platform::plist
