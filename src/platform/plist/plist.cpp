// Property lists: encoding detection, reading files (streamed or whole), the typed tree and
// the shared value helpers.
#include "platform/plist/plist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "platform/files/errno_text.h"
#include "platform/plist/plist_build.h"
#include "platform/plist/plist_stream.h"
#include "platform/files/unique_fd.h"

namespace platform::plist {

// The first entry with the key, in file order. Keys stay unique when DictBuilder made the
// dictionary.
const Value* Dict::find(std::string_view key) const {
    for (const Entry& e : entries) {
        if (e.key == key) return &e.value;
    }
    return nullptr;
}

// Negative values reach one step further than positive ones. A magnitude of 2^63 with `negative`
// is INT64_MIN, handled apart because negating its cast would overflow.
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

// Small dictionaries skip the scan for new keys through a 256-bit filter. The hash's top byte
// selects word `bit >> 6` (0 to 3) and bit `bit & 63`. A clear bit means no entry has the key. A
// set bit may be another key's, so only then are the entries compared. A repeated key has its
// value replaced in place, which keeps its first position.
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
    // Reaching SMALL_LIMIT builds the index once from all entries. Later inserts rely on it alone,
    // with the filter no longer consulted.
    if (index_.empty()) {
        index_.reserve(entries.size() * 2);
        for (std::size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].key, i);
    }
    // The index takes a copy of the key before the entry takes the key itself by move.
    auto [it, added] = index_.emplace(key, entries.size());
    if (!added) {
        entries[it->second].value = std::move(value);
        return;
    }
    entries.push_back(Entry{std::move(key), std::move(value)});
}

// With no open container the value is the root. Inside a dictionary it goes under `level.key`,
// which must already hold the key read before the value. Inside an array it is appended.
void TreeBuilder::put(Value&& value) {
    if (stack_.empty()) {
        root_ = std::move(value);
        return;
    }
    Level& level = stack_.back();
    if (level.dict) {
        level.entries.insert(std::move(level.key), std::move(value));
    } else {
        level.items.items.push_back(std::move(value));
    }
}

// The finished dictionary is moved out before the level is popped, because popping destroys the
// level that holds it. It is then put into the parent level, or becomes the root.
void TreeBuilder::end_dict() {
    Value value{stack_.back().entries.finish()};
    stack_.pop_back();
    put(std::move(value));
}

void TreeBuilder::end_array() {
    Value value{std::move(stack_.back().items)};
    stack_.pop_back();
    put(std::move(value));
}

std::string too_deep_text() { return fmt::format("imbrication trop profonde (plus de {} niveaux)", MAX_DEPTH); }

// Invalid code points (surrogates, above U+10FFFF) are written as U+FFFD. For example, U+20AC
// takes the three-byte branch: E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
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
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;

    // Up to 18 decimal digits fit in 64 bits whatever they are.
    if (base == 10 && text.size() <= 18) {
        // With 18 digits at most the value stays below 10^18, so no overflow check is needed. A
        // non-digit is refused here, since base 10 admits no letters.
        std::uint64_t v = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        out.magnitude = v;
        if (v == 0) out.negative = false;
        return out;
    }
    // Longer decimal text and all hexadecimal text take the checked 128-bit path. After an
    // overflow the remaining characters are still validated, so a bad character anywhere refuses
    // the whole text.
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
    // A zero magnitude, including the one a too-large number holds, loses its sign, so "-0" reads
    // as 0.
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
    // A UTF-16 mark, or a NUL beside '<', means UTF-16 XML. A UTF-8 mark is skipped before the '<'
    // test.
    if (starts_with(s, "\xFE\xFF") || starts_with(s, "\xFF\xFE")) return true;
    if (s.size() >= 2 && ((s[0] == '\0' && s[1] == '<') || (s[0] == '<' && s[1] == '\0'))) return true;
    if (starts_with(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i + 1 >= s.size() || s[i] != '<') return false;
    char c = s[i + 1];
    if (c == '?' || c == '!') return true;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter) return false;
    // Only hexadecimal digits and white space before '>' or the end means the text form's data.
    // "<ab cd>" goes to the text reader; "<plist>" is XML.
    for (std::size_t j = i + 1; j < s.size() && s[j] != '>'; ++j) {
        char d = s[j];
        bool hex = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F');
        bool space = d == ' ' || d == '\t' || d == '\n' || d == '\r';
        if (!hex && !space) return true;
    }
    return false;
}

// 1 MiB is both the size of each read and the threshold under which a file is always read whole.
constexpr std::size_t BLOCK = 1 << 20;

std::string system_text(const char* what, int error) {
    return fmt::format("{} : {}", what, errno_text(error, FileAccess::Read));
}

// Reads from `fd` until `out` holds `want` more bytes or the file ends.
// Return: false on a read error (errno tells).
bool read_more(int fd, std::string& out, std::size_t want) {
    // The string is grown to the target before each read and cut back to the bytes actually read.
    // An interrupted read is retried with nothing kept. End of file stops early with success, so
    // the caller tells the end from fewer bytes than asked for.
    const std::size_t target = out.size() + want;
    while (out.size() < target) {
        const std::size_t at = out.size();
        out.resize(target);
        const ssize_t n = ::read(fd, out.data() + at, target - at);
        if (n < 0 && errno == EINTR) {
            out.resize(at);
            continue;
        }
        out.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0) return false;
        if (n == 0) break;
    }
    return true;
}

// Reads the rest of the file after the bytes already in `bytes`.
std::expected<void, std::string> read_rest(int fd, std::string& bytes) {
    // The file size only reserves capacity. Reading goes on in blocks until one comes back short:
    // a 2.5 MiB file with 1 MiB already held takes one full block, then a 0.5 MiB block, then
    // stops.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) > bytes.size())
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    for (;;) {
        const std::size_t before = bytes.size();
        if (!read_more(fd, bytes, BLOCK)) return std::unexpected(system_text("lecture impossible", errno));
        if (bytes.size() - before < BLOCK) return {};
    }
}

// Empty input is refused. The binary magic is tested before XML, and anything else goes to the
// text reader.
std::expected<void, std::string> read_whole(std::string&& bytes, Handler& handler) {
    if (bytes.empty()) return std::unexpected("fichier vide");
    if (starts_with(bytes, "bplist")) return read_binary(bytes, handler);
    if (looks_like_xml(bytes)) return read_xml(std::move(bytes), handler);
    return read_text(bytes, handler);
}

// A UTF-8 XML file whose first bytes are in `bytes`: the rest is read block by block into
// the stream. A document the stream refuses is read again, whole.
std::expected<void, std::string> stream_file(int fd, std::string&& bytes, Handler& handler) {
    {
        // The stream is created in its own scope, so it and its buffers are gone before the
        // whole-document fallback below reads the file again.
        XmlStream stream(handler);
        std::size_t size = bytes.size();
        char* block = stream.buffer(size);
        if (!block) return std::unexpected(OUT_OF_MEMORY);
        // The first bytes are copied into the stream's buffer, and then `bytes` is freed, so they
        // are not held twice.
        std::memcpy(block, bytes.data(), size);
        bytes = std::string();
        bool last = false;
        XmlStream::Status status = stream.parse(size, false);
        while (status == XmlStream::Status::Reading) {
            block = stream.buffer(BLOCK);
            if (!block) return std::unexpected(OUT_OF_MEMORY);
            size = 0;
            // Each block is filled to BLOCK unless the file ends, so a short block marks the last
            // one. A file that is an exact multiple of BLOCK ends with an empty block flagged
            // last.
            while (size < BLOCK) {
                const ssize_t n = ::read(fd, block + size, BLOCK - size);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return std::unexpected(system_text("lecture impossible", errno));
                if (n == 0) break;
                size += static_cast<std::size_t>(n);
            }
            last = size < BLOCK;
            status = stream.parse(size, last);
        }
        // Any status other than Done or OutOfMemory means the stream refused the document. The
        // handler then drops what it got, and the file is read again from offset 0 as a whole
        // document.
        if (status == XmlStream::Status::Done) return {};
        if (status == XmlStream::Status::OutOfMemory) return std::unexpected(OUT_OF_MEMORY);
    }
    handler.restart();
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(system_text("lecture impossible", errno));
    std::string whole;
    if (auto rest = read_rest(fd, whole); !rest) return rest;
    return read_xml_document(std::move(whole), handler);
}

std::expected<void, std::string> read_file_into(const std::filesystem::path& path, Handler& handler) {
    // Not blocking on opening: a FIFO without a writer would wait for one.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(system_text("ouverture impossible", errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_text("lecture impossible", errno));
    // Only regular files are read. A directory gets the system's EISDIR text; FIFOs, devices and
    // sockets get a fixed message.
    if (S_ISDIR(info.st_mode)) return std::unexpected(system_text("lecture impossible", EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected("lecture impossible : ce n'est pas un fichier ordinaire");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // O_NONBLOCK served only the open; with it cleared, the reads below block as on any regular
    // file.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    std::string bytes;
    // A file under BLOCK arrives whole in this one read and is never streamed. Streaming needs a
    // larger file whose first block is UTF-8 XML and not binary.
    if (!read_more(fd.get(), bytes, BLOCK)) return std::unexpected(system_text("lecture impossible", errno));
    const bool whole = bytes.size() < BLOCK;
    // XML is told from its first bytes (the text form's "<hex>" can only be told from a whole one).
    if (!whole && !starts_with(bytes, "bplist") && looks_like_xml(bytes) && xml_is_utf8(bytes))
        return stream_file(fd.get(), std::move(bytes), handler);
    if (!whole) {
        if (auto rest = read_rest(fd.get(), bytes); !rest) return rest;
    }
    return read_whole(std::move(bytes), handler);
}

}  // namespace

// UTF-8 XML first goes through XmlStream in one pass. On refusal the handler is restarted and the
// document reader takes the same bytes; XML in other encodings goes straight to it.
std::expected<void, std::string> read_xml(std::string&& bytes, Handler& handler) {
    if (xml_is_utf8(bytes)) {
        switch (XmlStream::read(bytes, handler)) {
        case XmlStream::Status::Done: return {};
        case XmlStream::Status::OutOfMemory: return std::unexpected(OUT_OF_MEMORY);
        default: handler.restart(); break;
        }
    }
    return read_xml_document(std::move(bytes), handler);
}

// Allocation failures anywhere in reading become OUT_OF_MEMORY text; other exceptions pass
// through.
std::expected<void, std::string> read(std::string&& bytes, Handler& handler) {
    try {
        return read_whole(std::move(bytes), handler);
    } catch (const std::bad_alloc&) {
        return std::unexpected(OUT_OF_MEMORY);
    }
}

std::expected<void, std::string> read_file(const std::filesystem::path& path, Handler& handler) {
    try {
        return read_file_into(path, handler);
    } catch (const std::bad_alloc&) {
        return std::unexpected(OUT_OF_MEMORY);
    }
}

// The tree builder is the handler, and `finish` yields the root once the reader reports success.
std::expected<Value, std::string> parse(std::string&& bytes) {
    TreeBuilder tree;
    auto done = read(std::move(bytes), tree);
    if (!done) return std::unexpected(done.error());
    return tree.finish();
}

std::expected<Value, std::string> read_file(const std::filesystem::path& path) {
    TreeBuilder tree;
    auto done = read_file(path, tree);
    if (!done) return std::unexpected(done.error());
    return tree.finish();
}

}  // namespace platform::plist
