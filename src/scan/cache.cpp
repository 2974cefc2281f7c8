/*
 * Reads and writes the text of the folder-scan cache. read_cache() splits the text into lines and
 * fields, checks each line alone, parses numbers with number<T>(), and stores entries under
 * cache_key() of the unescaped path. append_cache_line() writes the same twelve fields in the same
 * order that read_cache() reads them by index, so the two must change together. load_cache() and
 * store_cache() wrap reading and replacing the file.
 */
#include "scan/cache.h"

#include <charconv>
#include <iterator>
#include <system_error>
#include <type_traits>
#include <vector>

#include "config/file_io.h"
#include "config/settings.h"
#include "platform/text/utf8.h"

namespace scan {

namespace {

constexpr const char* FILE_NAME = "cache-dossier.tsv";
constexpr std::size_t FIELDS = 12;

// A decimal number as the cache writes it: an optional sign ("+" only when unsigned), then digits
// only, within range.
template <typename T>
std::optional<T> number(std::string_view text) {
    bool negative = false;
    // "+" is accepted for both kinds; "-" only for signed.
    if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses an empty field and a second sign such as "+-5".
    if (text.empty() || text.front() == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The whole field must be digits: "12a" or "1 " is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        constexpr std::uint64_t MAX = static_cast<std::uint64_t>(INT64_MAX);
        if (negative) {
            if (magnitude > MAX + 1) return std::nullopt;
            // "-9223372036854775808" has magnitude MAX + 1, which cannot be negated as int64, so
            // INT64_MIN is returned directly.
            return magnitude == MAX + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        }
        if (magnitude > MAX) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    } else {
        return magnitude;
    }
}

void append_cleaned(fmt::memory_buffer& out, std::string_view text) {
    // A TAB or line break inside a tag would split the line into wrong fields, so each becomes a
    // space.
    for (const char c : text) out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

void append_number(fmt::memory_buffer& out, const std::optional<std::int64_t>& value) {
    if (value) fmt::format_to(std::back_inserter(out), "{}", *value);
}

}  // namespace

std::string cache_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    for (const char c : path) {
        // Skips a "/" that follows another: "a//b///c" gives "a/b/c", and a trailing "/" stays.
        if (c == '/' && !key.empty() && key.back() == '/') continue;
        key.push_back(c);
    }
    return key;
}

std::string clean(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

Cache read_cache(std::string_view text) {
    Cache cache;
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without LF is still read.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        fields.clear();
        for (std::size_t start = 0;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            // Splitting stops after thirteen fields, so an overlong line is refused without
            // scanning all its tabs.
            if (tab == std::string_view::npos || fields.size() > FIELDS) break;
            start = tab + 1;
        }
        if (fields.size() != FIELDS) continue;
        // A line that is not UTF-8 was not written by this program: it alone is dropped.
        if (!platform::is_utf8(line)) continue;
        // Only the modification time is required; other bad numbers become absent.
        const auto mtime = number<std::uint64_t>(fields[1]);
        if (!mtime) continue;

        const std::string path = platform::unescape_bytes(fields[0]);
        CacheEntry entry;
        entry.mtime = *mtime;
        library::Track& t = entry.track;
        t.path = std::filesystem::path(path);
        t.title = fields[2];
        t.artist = fields[3];
        t.album = fields[4];
        t.album_artist = fields[5];
        t.genre = fields[6];
        t.year = number<std::int64_t>(fields[7]);
        t.disc_number = number<std::int64_t>(fields[8]);
        t.track_number = number<std::int64_t>(fields[9]);
        // An absent or unreadable duration becomes 0 before the plausibility check.
        t.duration_ms = library::plausible_duration_ms(number<std::uint64_t>(fields[10]).value_or(0));
        t.bpm = library::plausible_bpm(number<std::int64_t>(fields[11]));
        // Keyed on the unescaped path, so a later line for the same file replaces the earlier one.
        cache.insert_or_assign(cache_key(path), std::move(entry));
    }
    return cache;
}

void append_cache_line(fmt::memory_buffer& out, const library::Track& t, std::uint64_t mtime) {
    // A track without a path writes an empty first field.
    if (t.path) out.append(platform::escape_bytes(t.path->native()));
    fmt::format_to(std::back_inserter(out), "\t{}\t", mtime);
    for (const std::string* text : {&t.title, &t.artist, &t.album, &t.album_artist, &t.genre}) {
        append_cleaned(out, *text);
        out.push_back('\t');
    }
    append_number(out, t.year);
    out.push_back('\t');
    append_number(out, t.disc_number);
    out.push_back('\t');
    append_number(out, t.track_number);
    // The duration is always written as a number, never left empty.
    fmt::format_to(std::back_inserter(out), "\t{}\t", t.duration_ms);
    append_number(out, t.bpm);
    out.push_back('\n');
}

std::optional<std::filesystem::path> default_cache_path() {
    auto settings = config::settings_path();
    if (!settings) return std::nullopt;
    return settings->parent_path() / FILE_NAME;
}

Cache load_cache(const std::filesystem::path& path) {
    auto text = config::read_file(path);
    // A missing or unreadable file yields an empty cache, so every file is scanned again.
    if (!text) return {};
    return read_cache(*text);
}

void store_cache(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    // A folder that cannot be made is left to replace_file() to fail, and that failure is ignored
    // too.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    (void)config::replace_file(path, text);
}

}  // namespace scan
