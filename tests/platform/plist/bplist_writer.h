// Test helper: assembles binary property lists object by object, so tests can build both
// well-formed files and precisely broken ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_bplist {

// Lays out objects in the order they were added. An object's index in objects is the reference
// other objects use to point at it, and build writes offsets in the same order.
struct Writer {
    std::vector<std::string> objects;  // encoded objects; references are indices here
    // This is the byte width of every reference written by refs, and it is also stored in the
    // trailer. Indices above 255 need 2, which is why the deep-nesting test raises it.
    std::size_t ref_size = 1;
    // For example, a table starting at byte 300 gets 2-byte offsets.
    std::size_t offset_size = 0;       // 0: smallest size that fits

    static std::string be(std::uint64_t v, std::size_t n) {
        std::string out(n, '\0');
        // Writes the low n bytes of v, most significant first: be(0x1234, 2) gives 0x12 0x34.
        // Higher bits are dropped.
        for (std::size_t i = 0; i < n; ++i) out[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    }

    std::string count(unsigned kind, std::size_t n) const {
        // The high nibble of the marker holds the kind. Counts under 15 fit in the low nibble.
        // Otherwise the nibble is 0xF and an 8-byte integer object follows, so a 300-character
        // string starts 0x5F 0x13 followed by 300 in eight bytes.
        if (n < 15) return std::string(1, static_cast<char>((kind << 4) | n));
        return std::string(1, static_cast<char>((kind << 4) | 0xF)) + "\x13" + be(n, 8);
    }

    // Returns the new object's index, which serves as its reference.
    std::size_t add(std::string encoded) {
        objects.push_back(std::move(encoded));
        return objects.size() - 1;
    }
    std::size_t boolean(bool b) { return add(b ? "\x09" : "\x08"); }
    // Always written as 8 bytes (marker 0x13), so a negative v is stored as its two's complement.
    std::size_t integer(std::int64_t v) { return add("\x13" + be(static_cast<std::uint64_t>(v), 8)); }
    std::size_t integer_bytes(const std::string& big_endian) {  // 1, 2, 4, 8 or 16 bytes
        // Puts the base-2 logarithm of the byte length in the low nibble. Any length other than 1,
        // 2, 4 or 8 is marked as 16 bytes.
        unsigned log = big_endian.size() == 1 ? 0 : big_endian.size() == 2 ? 1 : big_endian.size() == 4 ? 2
                     : big_endian.size() == 8 ? 3 : 4;
        return add(std::string(1, static_cast<char>(0x10 | log)) + big_endian);
    }
    std::size_t ascii(const std::string& s) { return add(count(5, s.size()) + s); }
    std::size_t utf16(const std::u16string& s) {
        std::string body;
        // The count is in UTF-16 code units. Each unit is written big-endian as it stands, so lone
        // surrogates reach the parser unchanged.
        for (char16_t c : s) body += be(c, 2);
        return add(count(6, s.size()) + body);
    }
    std::size_t real(double) { return add(std::string("\x23") + std::string(8, '\0')); }
    // Reserve a slot now, fill it later (for cycles and forward references).
    std::size_t reserve() { return add(std::string()); }
    std::string refs(const std::vector<std::size_t>& r) const {
        std::string out;
        for (std::size_t x : r) out += be(x, ref_size);
        return out;
    }
    std::string array_bytes(const std::vector<std::size_t>& items) const { return count(0xA, items.size()) + refs(items); }
    std::size_t array(const std::vector<std::size_t>& items) { return add(array_bytes(items)); }
    std::string dict_bytes(const std::vector<std::pair<std::size_t, std::size_t>>& kv) const {
        std::vector<std::size_t> keys, values;
        for (auto [k, v] : kv) {
            keys.push_back(k);
            values.push_back(v);
        }
        // All key references come first, then all value references, in the same pair order.
        return count(0xD, kv.size()) + refs(keys) + refs(values);
    }
    std::size_t dict(const std::vector<std::pair<std::size_t, std::size_t>>& kv) { return add(dict_bytes(kv)); }

    // The output is the header, the objects with their offsets recorded, the offset table, then a
    // 32-byte trailer. The trailer holds six zero bytes, the offset size, the reference size, and
    // then the object count, the top index and the table's position, eight bytes each.
    std::string build(std::size_t top) const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const std::string& o : objects) {
            offsets.push_back(out.size());
            out += o;
        }
        std::uint64_t table = out.size();
        std::size_t osize = offset_size;
        if (osize == 0) osize = table < 256 ? 1 : table < 65536 ? 2 : 4;
        for (std::uint64_t off : offsets) out += be(off, osize);
        out += std::string(6, '\0');
        out += static_cast<char>(osize);
        out += static_cast<char>(ref_size);
        out += be(objects.size(), 8);
        out += be(top, 8);
        out += be(table, 8);
        return out;
    }
};

}  // namespace test_bplist
