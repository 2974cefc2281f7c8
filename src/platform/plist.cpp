// Property lists: encoding detection, whole-file reading and the shared value helpers.
#include "platform/plist.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/plist_build.h"

namespace platform::plist {

// A linear scan in file order that returns the first entry with the key. DictBuilder keeps keys
// unique, so in a dictionary it built that entry is the only one.
const Value* Dict::find(std::string_view key) const {
    for (const Entry& e : entries) {
        if (e.key == key) return &e.value;
    }
    return nullptr;
}

// A negative magnitude may reach one past INT64_MAX: 2^63 with `negative` gives INT64_MIN, which
// has no positive counterpart to negate. Every smaller magnitude is at most INT64_MAX, so its cast
// and negation cannot overflow.
std::optional<std::int64_t> Integer::as_i64() const {
    if (too_large) return std::nullopt;
    constexpr unsigned __int128 max_pos = static_cast<unsigned __int128>(INT64_MAX);
    if (!negative) {
        if (magnitude > max_pos) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max_pos + 1) return std::nullopt;
    if (magnitude == max_pos + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(magnitude);
}

// Below SMALL_LIMIT entries a 256-bit filter stands in for an index. The hash's top byte picks bit
// `bit & 63` of word `bit >> 6` (0 to 3). A clear bit proves the key new, so it is appended with
// no scan. A set bit may belong to another key, so the entries are scanned and the key is appended
// only when none matches. A repeated key keeps its first position and takes the later value.
void DictBuilder::insert(std::string&& key, Value&& value) {
    std::vector<Entry>& entries = dict_.entries;
    if (entries.size() < SMALL_LIMIT) {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        const unsigned bit = static_cast<unsigned>(h >> 56);
        std::uint64_t& word = filter_[bit >> 6];
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
        if (word & mask) {
            for (Entry& e : entries) {
                if (e.key == key) {
                    e.value = std::move(value);
                    return;
                }
            }
        }
        word |= mask;
        entries.push_back(Entry{std::move(key), std::move(value)});
        return;
    }
    // Once the limit is reached, the index is built a single time from every entry so far and
    // serves all later keys.
    if (index_.empty()) {
        index_.reserve(entries.size() * 2);
        for (std::size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].key, i);
    }
    // The key is copied into the index before it is moved into the new entry. Reversing these two
    // steps would index an emptied string.
    auto [it, added] = index_.emplace(key, entries.size());
    if (!added) {
        entries[it->second].value = std::move(value);
        return;
    }
    entries.push_back(Entry{std::move(key), std::move(value)});
}

std::string too_deep_text() { return fmt::format("imbrication trop profonde (plus de {} niveaux)", MAX_DEPTH); }

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form and become U+FFFD. For example,
    // U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<Integer> integer_from_text(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);

    Integer out;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        out.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The prefix is taken only when at least one character follows it, so "0x" alone stays in base
    // 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;

    // Each character is still checked after an overflow. So "1" followed by fifty zeros and then
    // "z" is refused, not reported as too large.
    for (char c : text) {
        const int digit = hex_value(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        if (out.too_large) continue;
        unsigned __int128 next;
        if (__builtin_mul_overflow(out.magnitude, static_cast<unsigned __int128>(base), &next) ||
            __builtin_add_overflow(next, static_cast<unsigned __int128>(digit), &next)) {
            out.too_large = true;
            out.magnitude = 0;
            continue;
        }
        out.magnitude = next;
    }
    // "-0" and "-0x0" give an unsigned zero. A too-large number also holds magnitude 0 here, so
    // its sign is dropped as well.
    if (out.magnitude == 0) out.negative = false;
    return out;
}

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// XML announces itself by "<?xml", "<!" or a tag name after an optional byte-order mark
// and white space, or by UTF-16 byte patterns; "<" followed by nothing but hexadecimal
// digits and white space up to ">" (or the end) is the text form's data value, so a
// headerless "<dict>" or "<array>" is still XML.
bool looks_like_xml(std::string_view s) {
    // A UTF-16 byte-order mark in either order, or a NUL next to '<', means UTF-16 XML. A UTF-8
    // mark is only skipped.
    if (starts_with(s, "\xFE\xFF") || starts_with(s, "\xFF\xFE")) return true;
    if (s.size() >= 2 && ((s[0] == '\0' && s[1] == '<') || (s[0] == '<' && s[1] == '\0'))) return true;
    if (starts_with(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    // At least '<' and one byte after it are needed to judge.
    if (i + 1 >= s.size() || s[i] != '<') return false;
    char c = s[i + 1];
    if (c == '?' || c == '!') return true;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter) return false;
    // The scan starts at the first name character. "<dict>" meets 'i', which is not hexadecimal,
    // and counts as XML. "<ab cd>" holds only hexadecimal digits and spaces up to '>', so it goes
    // to the text reader as data.
    for (std::size_t j = i + 1; j < s.size() && s[j] != '>'; ++j) {
        char d = s[j];
        bool hex = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F');
        bool space = d == ' ' || d == '\t' || d == '\n' || d == '\r';
        if (!hex && !space) return true;
    }
    return false;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Empty input is refused before detection. The binary magic is tested first, then XML; anything
// else falls to the text form.
std::expected<Value, std::string> parse(std::string&& bytes) {
    if (bytes.empty()) return std::unexpected("fichier vide");
    if (starts_with(bytes, "bplist")) return parse_binary(bytes);
    if (looks_like_xml(bytes)) return parse_xml(std::move(bytes));
    return parse_text(bytes);
}

std::expected<Value, std::string> read_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::unexpected(fmt::format("ouverture impossible : {}",
                                           std::error_code(errno, std::generic_category()).message()));
    }
    std::string bytes;
    std::error_code size_error;
    // The size is only a capacity hint: when it cannot be had, reading proceeds without it, and
    // the loop below reads up to the true end either way.
    auto size = std::filesystem::file_size(path, size_error);
    if (!size_error) bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        // A read shorter than the buffer means end of file or an error. `ferror` then tells the
        // two apart, so a failed read never passes as a short file.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        return std::unexpected(fmt::format("lecture impossible : {}",
                                           std::error_code(errno, std::generic_category()).message()));
    }
    return parse(std::move(bytes));
}

}  // namespace platform::plist
