// Decoding the "file://" locations of a library export.
#include "library/location.h"

#include <new>

#include <unicode/unistr.h>

#include "platform/text/utf8.h"

namespace library {

namespace {

// Gives 0 to 15 for one hex digit in either case, or -1, which callers test before using the
// value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present: "%4" at the end, or "%zz", is copied as it stands. For
        // example, "a%20b" becomes "a b".
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::filesystem::path> path_from_location(std::string_view location) {
    constexpr std::string_view scheme = "file://";
    constexpr std::string_view local_host = "localhost";
    if (location.size() < scheme.size() || location.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = location.substr(scheme.size());
    if (rest.substr(0, local_host.size()) == local_host) rest.remove_prefix(local_host.size());

    std::string bytes = percent_decode(rest);
    // Valid UTF-8 is used as it is, without the ICU round trip.
    if (platform::is_utf8(bytes)) return std::filesystem::path(std::move(bytes));
    // ICU replaces each invalid UTF-8 sequence by U+FFFD.
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    // A bogus string means ICU failed to allocate, so it is reported as std::bad_alloc, like
    // running out of memory elsewhere.
    if (text.isBogus()) throw std::bad_alloc();
    std::string path;
    text.toUTF8String(path);
    return std::filesystem::path(std::move(path));
}

}  // namespace library
