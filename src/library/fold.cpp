// Text folding over ICU: canonical composition and the full default lower-case mapping.
#include "library/fold.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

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

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    icu::UnicodeString u = from_utf8(text);
    u.toLower(icu::Locale::getRoot());
    return to_utf8(u);
}

namespace {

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

std::string fold(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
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
