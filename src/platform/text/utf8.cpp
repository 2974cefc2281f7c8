/*
 * Checks, repairs, escapes and re-decodes byte strings as UTF-8 with ICU's U8_NEXT and
 * UnicodeString. utf8_prefix_length is the shared scanner: is_utf8 compares it with the full size,
 * and escape_bytes alternates between copying a well-formed run and hex-escaping the one byte that
 * stopped it. unescape_bytes reads that form back. utf8_or_windows1252 decodes as UTF-8 or as
 * Windows-1252, then maps C1 controls through a table built once from ICU's own Windows-1252
 * converter.
 */
#include "platform/text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace platform {

namespace {

// The length of the longest prefix of `text` that is well-formed UTF-8 (at most INT32_MAX bytes,
// ICU's reach).
std::size_t utf8_prefix_length(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU indexes are int32. Text longer than INT32_MAX reports at most INT32_MAX, so is_utf8 is
    // false for it.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one code point, or past the bytes it rejects, and sets c negative
        // on error. The start of that sequence is the answer: for 'a', 'b', then a lone lead byte
        // 0xC3, it returns 2.
        U8_NEXT(s, i, length, c);
        if (c < 0) return static_cast<std::size_t>(start);
    }
    return static_cast<std::size_t>(length);
}

}  // namespace

bool is_utf8(std::string_view text) { return utf8_prefix_length(text) == text.size(); }

std::string utf8_lossy(std::string_view text) {
    // Already well-formed text is copied whole without the per-sequence walk.
    if (is_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        // Each error U8_NEXT reports becomes one replacement character. A well-formed sequence is
        // copied as its original bytes, i - start of them.
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

namespace {

constexpr char HEX[] = "0123456789abcdef";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte that `letter` after a backslash stands for; 0 when it makes no such escape.
char unescaped(char letter) {
    // The value 0 serves as "no escape", since no escape letter maps to NUL.
    switch (letter) {
    case '\\': return '\\';
    case 't': return '\t';
    case 'r': return '\r';
    case 'n': return '\n';
    default: return 0;
    }
}

}  // namespace

std::string escape_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        // Each round copies one well-formed run, escaping only backslash, TAB, CR and LF, then
        // hex-escapes the single byte where the scan stopped and rescans after it. For 0xC3 then
        // 'A', the output is "\xc3A".
        const std::size_t well_formed = utf8_prefix_length(bytes);
        for (const char c : bytes.substr(0, well_formed)) {
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out.push_back(c);
            }
        }
        bytes.remove_prefix(well_formed);
        if (bytes.empty()) break;
        const auto byte = static_cast<unsigned char>(bytes.front());
        out += "\\x";
        // High nibble first, in lower case, as the header promises.
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 0xF]);
        bytes.remove_prefix(1);
    }
    return out;
}

std::string unescape_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        // An escape needs at least two characters, so a trailing lone backslash is copied as
        // itself.
        if (rest.size() >= 2 && rest[0] == '\\') {
            if (const char byte = unescaped(rest[1])) {
                out.push_back(byte);
                i += 1;
                continue;
            }
            // "\x" needs two hex digits of either case. "\x41" gives 'A', with i advancing 3 plus
            // the loop's 1. For "\x4" at the end or "\xg1", the backslash is copied literally and
            // the rest follows as plain characters.
            if (rest[1] == 'x' && rest.size() >= 4 && hex_digit(rest[2]) >= 0 && hex_digit(rest[3]) >= 0) {
                out.push_back(static_cast<char>(hex_digit(rest[2]) * 16 + hex_digit(rest[3])));
                i += 3;
                continue;
            }
        }
        out.push_back(rest[0]);
    }
    return out;
}

namespace {

// The control characters U+0080..U+009F, and the bytes of the same values.
constexpr UChar32 C1_FIRST = 0x80;
constexpr UChar32 C1_LAST = 0x9F;
constexpr UChar32 REPLACEMENT = 0xFFFD;
using C1Table = std::array<UChar32, C1_LAST - C1_FIRST + 1>;

// What Windows-1252 makes of the bytes 0x80..0x9F; U+FFFD for the five it leaves undefined (which
// ICU passes through as the controls of the same values).
const C1Table& windows1252_c1() {
    // Built once, on first use; C++ makes this static initialisation thread-safe. Bytes that ICU
    // decodes to a C1 control, and any position the decoded string does not reach, become U+FFFD.
    static const C1Table table = [] {
        std::array<char, C1_LAST - C1_FIRST + 1> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(C1_FIRST + static_cast<UChar32>(i));
        const icu::UnicodeString decoded(bytes.data(), static_cast<std::int32_t>(bytes.size()), "windows-1252");
        C1Table out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto at = static_cast<std::int32_t>(i);
            // Index i of the decoded string stands for byte 0x80 + i, which holds only if each
            // byte decodes to one UTF-16 unit.
            const UChar32 c = at < decoded.length() ? decoded.charAt(at) : REPLACEMENT;
            out[i] = c >= C1_FIRST && c <= C1_LAST ? REPLACEMENT : c;
        }
        return out;
    }();
    return table;
}

}  // namespace

std::string utf8_or_windows1252(std::string_view text) {
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    // Well-formed text is decoded as UTF-8, anything else wholly as Windows-1252. For
    // Windows-1252, changed starts true because the output bytes differ from the input even when
    // no C1 character is found.
    const bool utf8 = is_utf8(text);
    icu::UnicodeString decoded = utf8 ? icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length))
                                      : icu::UnicodeString(text.data(), length, "windows-1252");
    bool changed = !utf8;
    for (std::int32_t i = 0; i < decoded.length(); ++i) {
        const UChar32 c = decoded.charAt(i);
        if (c < C1_FIRST || c > C1_LAST) continue;
        // One unit replaced by one BMP character keeps i aligned. For example, U+0093 in UTF-8
        // text becomes table entry 0x13, that is whatever ICU's Windows-1252 gives for byte 0x93.
        decoded.replace(i, 1, windows1252_c1()[static_cast<std::size_t>(c - C1_FIRST)]);  // all in the BMP
        changed = true;
    }
    // Well-formed UTF-8 without C1 controls is returned byte for byte, skipping the re-encoding.
    if (!changed) return std::string(text);
    std::string out;
    decoded.toUTF8String(out);
    return out;
}

}  // namespace platform
