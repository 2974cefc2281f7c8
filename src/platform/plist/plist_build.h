// Pieces shared by the three property-list readers (not part of the public interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/plist/plist.h"

namespace platform::plist {

// Builds one dictionary: entries in insertion order, a repeated key keeps its first
// position and takes the later value. While small, a 256-bit filter of key hashes spares
// the linear look-up for almost every new key; once large, a hash map takes over, so a
// dictionary of n entries costs O(n).
class DictBuilder {
public:
    void insert(std::string&& key, Value&& value);
    Dict finish() { return std::move(dict_); }

private:
    static constexpr std::size_t SMALL_LIMIT = 64;
    Dict dict_;
    std::uint64_t filter_[4] = {0, 0, 0, 0};
    std::unordered_map<std::string, std::size_t> index_;
};

// Builds the typed tree from a reader's events.
class TreeBuilder final : public Handler {
public:
    void begin_dict() override { stack_.push_back(Level{true, {}, {}, {}}); }
    void key(std::string_view key) override { stack_.back().key.assign(key); }
    void end_dict() override;
    void begin_array() override { stack_.push_back(Level{false, {}, {}, {}}); }
    void end_array() override;
    void string(std::string_view text) override { put(Value{std::string(text)}); }
    void integer(const Integer& value) override { put(Value{value}); }
    void boolean(bool value) override { put(Value{value}); }
    void other(Other::Kind kind) override { put(Value{Other{kind}}); }
    void restart() override {
        stack_.clear();
        root_.reset();
    }
    // Pre: a whole document was received.
    Value finish() { return std::move(*root_); }

private:
    struct Level {
        bool dict;
        DictBuilder entries;
        Array items;
        std::string key;
    };
    void put(Value&& value);
    std::vector<Level> stack_;
    std::optional<Value> root_;
};

// Receives the one value that the binary and text forms read as a dictionary key: keeps its
// text when it is a string; a value of another kind is noted and its inner events ignored.
class KeyCatcher final : public Handler {
public:
    void begin_dict() override { nest(); }
    void key(std::string_view) override {}
    void end_dict() override { --depth_; }
    void begin_array() override { nest(); }
    void end_array() override { --depth_; }
    void string(std::string_view text) override {
        if (depth_ == 0) text_.assign(text), is_string_ = true;
    }
    void integer(const Integer&) override {}
    void boolean(bool) override {}
    void other(Other::Kind) override {}
    void restart() override {}
    // Return: the key's text, or null when the value was not a string.
    std::string* text() { return is_string_ ? &text_ : nullptr; }

private:
    void nest() { ++depth_; }
    int depth_ = 0;
    bool is_string_ = false;
    std::string text_;
};

// XML held in memory: streamed when the whole-document reader would take it as UTF-8, and
// read whole when the stream refuses it (see plist_stream.h).
std::expected<void, std::string> read_xml(std::string&& bytes, Handler& handler);

// The failure text of every reader for nesting past MAX_DEPTH.
std::string too_deep_text();

// Return: the value of hexadecimal digit `c` (either case), or -1 for any other character.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the UTF-8 encoding of code point `cp` (U+FFFD for a surrogate or a value past
// U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace platform::plist
