// Text folding for searching: NFC, then the full default lower-case mapping of the whole
// text (one character may become several; a word-final capital sigma becomes ς). Marks
// stay. Invalid UTF-8 sequences become U+FFFD. Any thread; throws std::bad_alloc when ICU
// cannot allocate.
#pragma once

#include <string>
#include <string_view>

namespace library {

std::string fold(std::string_view text);

// The full default lower-case mapping alone, without the NFC step (album order).
std::string lower(std::string_view text);

// Canonical composition (NFC) alone (names of scanned files and folders).
std::string nfc(std::string_view text);

}  // namespace library
