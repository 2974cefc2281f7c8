// Property lists: one typed tree for the three encodings (XML, binary "bplist00" and the
// old brace-and-parenthesis text form), read whole into memory.
//
// Dictionaries keep their entries in file order; a key written twice keeps its first
// position and takes the later value. Integers keep up to 128 bits exactly, so a caller
// can tell a value that fits in a signed 64-bit integer from one that does not.
// Real, date and data values are kept only as their kind.
//
// Thread contract: pure functions over local data; any thread, never the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::plist {

struct Value;
struct Entry;

struct Dict {
    std::vector<Entry> entries;

    // Return: the value under `key`, or null when the key is not present.
    const Value* find(std::string_view key) const;
};

struct Array {
    std::vector<Value> items;
};

// An integer of at most 128 bits plus a sign. `too_large` marks a written integer whose
// magnitude needs more than 128 bits; it then has no usable value.
struct Integer {
    bool negative = false;
    unsigned __int128 magnitude = 0;
    bool too_large = false;

    // Return: the value when it lies within the signed 64-bit range.
    std::optional<std::int64_t> as_i64() const;
};

// Real, date and data values: kept only so that a key holding one counts as present.
struct Other {
    enum class Kind { Real, Date, Data };
    Kind kind = Kind::Real;
};

struct Value {
    std::variant<Dict, Array, bool, Integer, std::string, Other> data;

    const Dict* dict() const { return std::get_if<Dict>(&data); }
    const Array* array() const { return std::get_if<Array>(&data); }
    const bool* boolean() const { return std::get_if<bool>(&data); }
    const Integer* integer() const { return std::get_if<Integer>(&data); }
    const std::string* string() const { return std::get_if<std::string>(&data); }
};

struct Entry {
    std::string key;
    Value value;
};

// Deepest nesting of dictionaries and arrays that any of the readers accepts.
inline constexpr int MAX_DEPTH = 512;

// Reads a document in whichever of the three encodings its first bytes announce.
// Return: the root value, or a description of the failure (parser texts unchanged,
// with the byte offset where the reader stopped).
std::expected<Value, std::string> parse(std::string&& bytes);

// Reads the whole file, then `parse`. Return: as `parse`; a file that cannot be opened or
// read gives the system's reason.
std::expected<Value, std::string> read_file(const std::filesystem::path& path);

// The three readers, for callers (and tests) that know the encoding.
std::expected<Value, std::string> parse_xml(std::string&& bytes);
std::expected<Value, std::string> parse_binary(std::string_view bytes);
std::expected<Value, std::string> parse_text(std::string_view bytes);

// Builds an Integer from decimal or "0x" hexadecimal text with an optional sign and
// surrounding ASCII white space. Return: absent when the text is not such a number.
std::optional<Integer> integer_from_text(std::string_view text);

}  // namespace platform::plist
