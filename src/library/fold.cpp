// Text folding over ICU: canonical composition and the full default lower-case mapping.
#include "library/fold.h"

#include <new>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "platform/text/utf8.h"

namespace library {

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// ASCII text is already in NFC and lower-cases to ASCII, one byte per byte.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

icu::StringPiece piece(std::string_view text) { return icu::StringPiece(text.data(), static_cast<int32_t>(text.size())); }

icu::UnicodeString from_utf8(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(piece(text));
    if (u.isBogus()) throw std::bad_alloc();
    return u;
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Well-formed UTF-8 is mapped as UTF-8, without the round trip through UTF-16.
// Return: false when ICU failed (the caller takes the UTF-16 way).
bool lower_utf8(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + 8);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, piece(text), sink, nullptr, status);
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    return U_SUCCESS(status);
}

// `u` in canonical composition; unchanged when ICU cannot give it.
void compose(icu::UnicodeString& u) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(u, status);
        if (U_SUCCESS(status)) u = std::move(composed);
    }
}

}  // namespace

std::string lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    std::string out;
    if (platform::is_utf8(text) && lower_utf8(text, out)) return out;
    icu::UnicodeString u = from_utf8(text);
    u.toLower(icu::Locale::getRoot());
    return to_utf8(u);
}

std::string fold(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    if (platform::is_utf8(text)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_SUCCESS(status) && nfc->isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) {
            std::string out;
            if (lower_utf8(text, out)) return out;
        }
    }
    icu::UnicodeString u = from_utf8(text);
    compose(u);
    u.toLower(icu::Locale::getRoot());
    return to_utf8(u);
}

std::string nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    icu::UnicodeString u = from_utf8(text);
    compose(u);
    return to_utf8(u);
}

}  // namespace library
