// The binary form of property lists ("bplist00"): a header, the objects, an offset table
// and a 32-byte trailer. Every offset, count and reference is checked against the buffer
// before use; nesting is limited, reference cycles are refused, and the unfolding of
// shared objects is capped so that a small file cannot expand without bound.
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/plist/plist.h"
#include "platform/plist/plist_build.h"

namespace platform::plist {

namespace {

// Length of the "bplist00" signature; no object may start before this offset.
constexpr std::size_t HEADER = 8;
// Trailer layout as read in run: byte 6 is the offset width, byte 7 the reference width, then
// three big-endian 8-byte fields: object count, index of the top object, and start of the offset
// table.
constexpr std::size_t TRAILER = 32;

// Pre: `n` is at most 8 and the `n` bytes lie in the buffer. Example: bytes 01 02 with n = 2 give
// 0x0102 = 258.
std::uint64_t read_be(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

using Result = std::expected<void, std::string>;

// run checks the trailer and sets the fields below, then object and decode recurse depth first
// from the top object. The cycle marks and both budgets are shared by the whole walk.
class Reader {
public:
    Reader(std::string_view bytes, Handler& handler)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()), handler_(handler) {}

    Result run() {
        // The smallest accepted file is 41 bytes: signature, trailer and at least one byte of
        // object.
        if (size_ < HEADER + TRAILER + 1) return fail("fichier tronqué", size_);
        if (std::memcmp(data_, "bplist00", HEADER) != 0) return fail("version de liste binaire inconnue", 0);
        const unsigned char* t = data_ + size_ - TRAILER;
        offset_size_ = t[6];
        ref_size_ = t[7];
        std::uint64_t count = read_be(t + 8, 8);
        std::uint64_t top = read_be(t + 16, 8);
        std::uint64_t table = read_be(t + 24, 8);
        std::size_t end = size_ - TRAILER;
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8)
            return fail("en-queue invalide", end);
        // The table must fit between its start and the trailer. The division keeps count *
        // offset_size_ from overflowing: with 20 bytes there and 2-byte offsets, at most 10
        // objects.
        if (count == 0 || top >= count || table < HEADER || table > end ||
            count > (end - table) / offset_size_)
            return fail("table des objets invalide", end);
        // Both casts are exact, since count and table are each bounded by `end` above.
        objects_ = static_cast<std::size_t>(count);
        table_ = static_cast<std::size_t>(table);
        state_.assign(objects_, 0);
        // Each reference written in the file yields at most one value when no container
        // is shared, so a file never holds more values than bytes; allow twice that, and
        // text up to a fixed multiple of the file's size.
        budget_values_ = 2 * size_ + 4096;
        // The text budget counts UTF-8 bytes produced, so shared strings reached many times still
        // draw it down.
        budget_bytes_ = 16 * size_ + (1u << 20);
        // The top object is depth 1. The handler is passed explicitly because dictionary keys are
        // decoded into a KeyCatcher rather than into handler_.
        return object(static_cast<std::size_t>(top), 1, handler_);
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    Handler& handler_;
    std::size_t offset_size_ = 0;
    std::size_t ref_size_ = 0;
    std::size_t objects_ = 0;
    std::size_t table_ = 0;
    std::vector<unsigned char> state_;  // 1 while an object is being read (cycle check)
    std::size_t budget_values_ = 0;
    std::size_t budget_bytes_ = 0;

    static std::unexpected<std::string> fail(std::string_view what, std::size_t at) {
        return std::unexpected(fmt::format("liste binaire : {} (octet {})", what, at));
    }

    // Start of object `index`'s bytes; checked to lie between the header and the table.
    std::expected<std::size_t, std::string> start_of(std::size_t index) const {
        // `index` is below objects_ (top < count, and ref_at checks every reference), so this
        // entry lies inside the table checked in run.
        std::size_t entry = table_ + index * offset_size_;
        std::uint64_t off = read_be(data_ + entry, offset_size_);
        // An offset between the header and the table makes data_[off] readable as the object's
        // marker.
        if (off < HEADER || off >= table_) return fail("position d'objet hors du fichier", entry);
        return static_cast<std::size_t>(off);
    }

    // Reads the element count of the object whose marker is at `pos`; `pos` moves past it.
    std::expected<std::size_t, std::string> length(std::size_t& pos) {
        // The low nibble is the count; 0x0F means an integer object follows and holds it. Example:
        // 5F 11 01 00 is a one-byte-per-character text whose count, 0x0100 = 256, is read from 2
        // bytes.
        std::size_t n = data_[pos] & 0x0F;
        ++pos;
        if (n != 0x0F) return n;
        if (pos >= table_) return fail("longueur tronquée", pos);
        unsigned char marker = data_[pos];
        // Only integer markers 0x10 to 0x13 are accepted, giving widths of 1, 2, 4 or 8 bytes.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return fail("longueur invalide", pos);
        std::size_t width = std::size_t{1} << (marker & 0x0F);
        ++pos;
        if (width > table_ - pos) return fail("longueur tronquée", pos);
        std::uint64_t v = read_be(data_ + pos, width);
        pos += width;
        // A count above a quarter of size_t's range is refused, so later products such as *n * 3
        // cannot overflow.
        if (v > std::numeric_limits<std::size_t>::max() / 4) return fail("longueur invalide", pos);
        return static_cast<std::size_t>(v);
    }

    // Checks that `count` items of `width` bytes fit between `pos` and the offset table.
    bool fits(std::size_t pos, std::size_t count, std::size_t width) const {
        // Written as a division so that count * width cannot overflow; width is never zero, as
        // ref_size_ is at least 1.
        return pos <= table_ && count <= (table_ - pos) / width;
    }

    // Pre: the caller has checked with fits that the reference's bytes lie before the table.
    std::expected<std::size_t, std::string> ref_at(std::size_t pos) const {
        std::uint64_t r = read_be(data_ + pos, ref_size_);
        if (r >= objects_) return fail("référence hors de la table", pos);
        return static_cast<std::size_t>(r);
    }

    // One unit per decoded object, including each further visit to a shared object; at zero the
    // walk fails.
    bool spend_value() {
        if (budget_values_ == 0) return false;
        --budget_values_;
        return true;
    }

    bool spend_bytes(std::size_t bytes) {
        if (bytes > budget_bytes_) return false;
        budget_bytes_ -= bytes;
        return true;
    }

    // The mark is set only while the object is being decoded, so an object reached again from
    // elsewhere is read again, while one reached from inside itself is refused as a cycle.
    Result object(std::size_t index, int depth, Handler& out) {
        if (depth > MAX_DEPTH) return fail(too_deep_text(), 0);
        if (state_[index]) return fail("référence circulaire", 0);
        auto start = start_of(index);
        if (!start) return std::unexpected(start.error());
        state_[index] = 1;
        auto value = decode(*start, depth, out);
        state_[index] = 0;
        return value;
    }

    Result decode(std::size_t pos, int depth, Handler& out) {
        const std::size_t at = pos;
        unsigned char marker = data_[pos];
        unsigned kind = marker >> 4;
        // Charged before the kind is checked, so even an object that then fails costs one unit.
        if (!spend_value()) return fail("trop d'objets partagés", at);
        switch (kind) {
        case 0x0:
            // 0x08 reads as false and 0x09 as true; every other marker with a high nibble of 0 is
            // refused.
            if (marker == 0x08 || marker == 0x09) {
                out.boolean(marker == 0x09);
                return {};
            }
            return fail(fmt::format("objet de type 0x{:02x} non pris en charge", marker), at);
        case 0x1: {
            unsigned width_log = marker & 0x0F;
            // A width exponent of 0 to 4 gives 1 to 16 bytes.
            if (width_log > 4) return fail("entier invalide", at);
            std::size_t width = std::size_t{1} << width_log;
            if (!fits(pos + 1, width, 1)) return fail("entier tronqué", at);
            const unsigned char* p = data_ + pos + 1;
            Integer value;
            if (width < 8) {
                value.magnitude = read_be(p, width);  // 1, 2 and 4 bytes: unsigned
            } else {
                // 8 and 16 bytes: two's complement.
                unsigned __int128 raw = 0;
                for (std::size_t i = 0; i < width; ++i) raw = (raw << 8) | p[i];
                bool neg = (p[0] & 0x80) != 0;
                // An 8-byte negative value is sign-extended to 128 bits so that ~raw + 1 yields
                // its magnitude: eight FF bytes give magnitude 1, negative.
                if (width == 8 && neg) raw |= ~static_cast<unsigned __int128>(0) << 64;
                if (neg) {
                    value.negative = true;
                    // For 16 bytes the same negation applies; the most negative value gives
                    // magnitude 2^127, which still fits unsigned.
                    value.magnitude = ~raw + 1;
                } else {
                    value.magnitude = raw;
                }
            }
            out.integer(value);
            return {};
        }
        case 0x2:
        case 0x3: {
            // A real's width is 1 << low nibble, for example 0x23 for 8 bytes; a date is accepted
            // only as marker 0x33, 8 bytes.
            std::size_t width = kind == 0x3 ? 8 : std::size_t{1} << (marker & 0x0F);
            if (kind == 0x3 && marker != 0x33) return fail("date invalide", at);
            if ((marker & 0x0F) > 3 || !fits(pos + 1, width, 1)) return fail("réel tronqué", at);
            out.other(kind == 0x3 ? Other::Kind::Date : Other::Kind::Real);
            return {};
        }
        case 0x4: {
            auto n = length(pos);
            if (!n) return std::unexpected(n.error());
            // Data bytes are only bounds-checked, never read, since only the kind is kept.
            if (!fits(pos, *n, 1)) return fail("données tronquées", at);
            out.other(Other::Kind::Data);
            return {};
        }
        case 0x5: {  // one byte per character; bytes past 0x7F read as Latin-1
            auto n = length(pos);
            if (!n) return std::unexpected(n.error());
            if (!fits(pos, *n, 1)) return fail("texte tronqué", at);
            // The budget is spent before any text is built, so an oversized shared string fails
            // without allocating.
            if (!spend_bytes(*n)) return fail("trop d'objets partagés", at);
            std::string s;
            s.reserve(*n);
            // Each byte is taken as the code point of the same value, which is the Latin-1
            // mapping.
            for (std::size_t i = 0; i < *n; ++i) append_utf8(s, data_[pos + i]);
            out.string(s);
            return {};
        }
        case 0x6: {  // UTF-16 big-endian code units
            auto n = length(pos);
            if (!n) return std::unexpected(n.error());
            if (!fits(pos, *n, 2)) return fail("texte tronqué", at);
            // Charged at 3 bytes per unit, the most one UTF-16 unit yields in UTF-8; a surrogate
            // pair yields 4 bytes for 2 units.
            if (!spend_bytes(*n * 3)) return fail("trop d'objets partagés", at);
            std::string s;
            s.reserve(*n);
            const unsigned char* p = data_ + pos;
            for (std::size_t i = 0; i < *n; ++i) {
                char32_t u = static_cast<char32_t>(read_be(p + 2 * i, 2));
                // A high surrogate followed by a low one forms one code point: D83D DE00 gives
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (u >= 0xD800 && u <= 0xDBFF && i + 1 < *n) {
                    char32_t low = static_cast<char32_t>(read_be(p + 2 * i + 2, 2));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        append_utf8(s, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                        ++i;
                        continue;
                    }
                }
                append_utf8(s, u);  // a lone surrogate becomes U+FFFD
            }
            out.string(s);
            return {};
        }
        case 0xA: {
            auto n = length(pos);
            if (!n) return std::unexpected(n.error());
            if (!fits(pos, *n, ref_size_)) return fail("tableau tronqué", at);
            out.begin_array();
            for (std::size_t i = 0; i < *n; ++i) {
                auto ref = ref_at(pos + i * ref_size_);
                if (!ref) return std::unexpected(ref.error());
                // A failing item returns at once without end_array, leaving the handler with an
                // open array.
                auto item = object(*ref, depth + 1, out);
                if (!item) return item;
            }
            out.end_array();
            return {};
        }
        case 0xD: {
            auto n = length(pos);
            if (!n) return std::unexpected(n.error());
            // A dictionary holds n key references followed by n value references, hence 2 *
            // ref_size_ per entry.
            if (!fits(pos, *n, 2 * ref_size_)) return fail("dictionnaire tronqué", at);
            out.begin_dict();
            for (std::size_t i = 0; i < *n; ++i) {
                auto key_ref = ref_at(pos + i * ref_size_);
                if (!key_ref) return std::unexpected(key_ref.error());
                auto value_ref = ref_at(pos + (*n + i) * ref_size_);
                if (!value_ref) return std::unexpected(value_ref.error());
                // Each key object is decoded into its own KeyCatcher, so only its text reaches
                // `out`. A non-string key is still decoded fully, spending budget, before it is
                // refused.
                KeyCatcher key;
                if (auto read = object(*key_ref, depth + 1, key); !read) return read;
                if (!key.text()) return fail("clé de dictionnaire non textuelle", at);
                out.key(*key.text());
                auto value = object(*value_ref, depth + 1, out);
                if (!value) return value;
            }
            out.end_dict();
            return {};
        }
        default:
            return fail(fmt::format("objet de type 0x{:02x} non pris en charge", marker), at);
        }
    }
};

}  // namespace

// Each call builds a new Reader, so cycle marks and budgets start fresh.
std::expected<void, std::string> read_binary(std::string_view bytes, Handler& handler) {
    return Reader(bytes, handler).run();
}

std::expected<Value, std::string> parse_binary(std::string_view bytes) {
    TreeBuilder tree;
    auto read = read_binary(bytes, tree);
    if (!read) return std::unexpected(read.error());
    // Reached only after a successful read, which is TreeBuilder::finish's precondition.
    return tree.finish();
}

}  // namespace platform::plist
