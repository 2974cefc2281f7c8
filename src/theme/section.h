#pragma once
// Panel headings.

#include <string>
#include <string_view>

namespace theme {

// `text` in capitals with full Unicode case mapping ("Égaliseur" → "ÉGALISEUR", "ß" → "SS").
std::string upper(std::string_view text);

// One label line: `title` in capitals, size 11, HOT. No spacing before or after; an empty title
// still takes its line. Main thread, inside a frame.
void section(std::string_view title);

}  // namespace theme
