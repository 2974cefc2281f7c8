// Property lists in the three encodings (XML, binary "bplist00" and the old
// brace-and-parenthesis text form): read into one typed tree, or handed piece by piece to a
// Handler that keeps only what it needs.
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

// Receives a document as it is read, depth first: a dictionary as begin_dict, then for each
// entry in file order its key and its value, then end_dict; an array as begin_array, its
// items, end_array. A key written twice arrives twice: the receiver keeps the first
// position and the later value, as Dict does. Texts are only valid during the call.
// A reader that fails stops calling; what the handler holds then is incomplete.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void begin_dict() = 0;
    virtual void key(std::string_view key) = 0;
    virtual void end_dict() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void string(std::string_view text) = 0;
    virtual void integer(const Integer& value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void other(Other::Kind kind) = 0;
    // Everything received so far is void: the reader starts the document again from its
    // first byte (the XML stream hands a document it refuses to the whole-document reader).
    virtual void restart() = 0;
};

// The description of a failure to allocate, in every reader.
inline constexpr const char* OUT_OF_MEMORY = "mémoire insuffisante";

// Reads a document in whichever of the three encodings its first bytes announce.
// Return: the root value, or a description of the failure (parser texts unchanged,
// with the byte offset where the reader stopped).
std::expected<Value, std::string> parse(std::string&& bytes);

// Reads a file, then as `parse`. Return: as `parse`; a file that cannot be opened or
// read gives the system's reason in French (errno_text), anything but a regular file is
// refused at once.
std::expected<Value, std::string> read_file(const std::filesystem::path& path);

// The same two, handing the document to `handler` as it is read instead of building a tree.
// A UTF-8 XML file is read in blocks and never held whole; the binary and text forms, and
// XML in another encoding, are read whole first. Running out of memory gives OUT_OF_MEMORY.
// Return: nothing, or the description of the failure (then the handler's data is incomplete).
std::expected<void, std::string> read(std::string&& bytes, Handler& handler);
std::expected<void, std::string> read_file(const std::filesystem::path& path, Handler& handler);

// The readers, for callers (and tests) that know the encoding. `read_xml_document` builds
// the whole element tree first; `stream_xml` reads UTF-8 XML in pieces (see plist_stream.h).
std::expected<Value, std::string> parse_xml(std::string&& bytes);
std::expected<Value, std::string> parse_binary(std::string_view bytes);
std::expected<Value, std::string> parse_text(std::string_view bytes);
std::expected<void, std::string> read_xml_document(std::string&& bytes, Handler& handler);
std::expected<void, std::string> read_binary(std::string_view bytes, Handler& handler);
std::expected<void, std::string> read_text(std::string_view bytes, Handler& handler);

// Builds an Integer from decimal or "0x" hexadecimal text with an optional sign and
// surrounding ASCII white space. Return: absent when the text is not such a number.
std::optional<Integer> integer_from_text(std::string_view text);

}  // namespace platform::plist
