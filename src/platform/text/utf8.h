// UTF-8 validity over ICU: a strict check and a lossy repair for text read from files and paths.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace platform
