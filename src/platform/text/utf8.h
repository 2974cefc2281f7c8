// UTF-8 validity over ICU: a strict check, a lossy repair for text read from files and paths, and
// Latin-1 read into UTF-8 for tags.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// `text` when it is well-formed UTF-8, else `text` read as Latin-1 (ISO-8859-1), as older taggers
// write it even where their format says UTF-8.
std::string utf8_or_latin1(std::string_view text);

}  // namespace platform
