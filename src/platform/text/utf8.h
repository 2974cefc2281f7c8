// UTF-8 over ICU: a strict check, a lossy repair for text read from files and paths, an escaped
// form that keeps any byte string (a path) in a text file, and Windows-1252 read into UTF-8 for tags.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// A byte string (a file path) as a line field that reads back as the very same bytes: well-formed
// UTF-8 as it stands, a backslash doubled, TAB, CR and LF as "\t", "\r" and "\n", and each byte
// outside well-formed UTF-8 as "\x" and two lower-case hex digits. Return: well-formed UTF-8
// without TAB, CR or LF.
std::string escape_bytes(std::string_view bytes);

// The bytes that escape_bytes wrote as `text`. A backslash that starts none of its escapes stands
// for itself, so text written as it stood, without escapes, mostly reads back unchanged.
std::string unescape_bytes(std::string_view text);

// Tag text as UTF-8: `text` when it is well-formed UTF-8, else `text` read as Windows-1252, as
// older taggers write it even where their format says UTF-8 or Latin-1. In UTF-8 text a control
// character U+0080..U+009F stands for the Windows-1252 byte of that value (the demuxer reads ID3v1
// and Latin-1 ID3v2 frames as Latin-1) and is read as that byte. The bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD. Return: well-formed UTF-8 without
// U+0080..U+009F.
std::string utf8_or_windows1252(std::string_view text);

}  // namespace platform
