// The old text form of property lists: { key = value; ... }, ( a, b ), quoted or bare
// strings and <hex> data, with // and /* */ comments. Every leaf of this form is a string
// or data; there are no numbers or booleans in it.
#include <fmt/format.h>

#include "platform/plist/plist.h"
#include "platform/plist/plist_build.h"

namespace platform::plist {

namespace {

using Result = std::expected<void, std::string>;

// A recursive descent over the text with one cursor: each parse step starts at `pos_`, moves it
// past what it reads and hands events to the handler as soon as each piece is read, so a failure
// can come after the handler has already had part of the document.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {
        // A UTF-8 byte-order mark is stepped over, yet `pos_` still counts it, so byte offsets in
        // messages are offsets in the file.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    // Exactly one value, then only blanks and comments: "a b" fails after "a", and empty text
    // fails as an unexpected end.
    Result run(Handler& out) {
        auto value = parse_value(1, out);
        if (!value) return value;
        // skip_space returns only a bool, so its message waits in `error_`, holding the offset
        // where the comment began rather than the end of the text.
        if (!skip_space()) return std::unexpected(error_);
        if (pos_ != s_.size()) return fail("contenu après la valeur");
        return {};
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;

    // The message quotes `pos_` as it stands at the call, so each caller fails before moving past
    // the byte at fault.
    std::unexpected<std::string> fail(std::string_view what) {
        return std::unexpected(fmt::format("liste texte : {} (octet {})", what, pos_));
    }

    // "/" is a bare character, so once a bare string has begun "a//b" reads as one string; "//"
    // starts a comment only where space is skipped.
    static bool bare_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // Skips white space and comments. Return: false on an unterminated comment.
    bool skip_space() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "//") {
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                std::size_t end = s_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    error_ = fmt::format("liste texte : commentaire non terminé (octet {})", pos_);
                    return false;
                }
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The one to four hexadecimal digits after "\U". Return: absent when there are none.
    std::optional<char32_t> utf16_unit() {
        char32_t cp = 0;
        int digits = 0;
        // At most four digits are taken: "\U00e9x" gives 0xE9 and leaves "x"; "\U41" gives 0x41.
        while (digits < 4 && pos_ < s_.size() && hex_value(s_[pos_]) >= 0) {
            cp = cp * 16 + static_cast<char32_t>(hex_value(s_[pos_++]));
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return cp;
    }

    std::expected<std::string, std::string> quoted() {
        char quote = s_[pos_++];
        std::string out;
        while (pos_ < s_.size() && s_[pos_] != quote) {
            char c = s_[pos_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and fails below as an unterminated
            // quote.
            if (pos_ >= s_.size()) break;
            char e = s_[pos_++];
            switch (e) {
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'v': out.push_back('\v'); break;
            case 'U': {
                auto cp = utf16_unit();
                if (!cp) return fail("échappement \\U sans chiffres");
                // A high surrogate followed at once by "\U" and a low one is one character.
                if (*cp >= 0xD800 && *cp <= 0xDBFF && s_.substr(pos_, 2) == "\\U") {
                    const std::size_t back = pos_;
                    pos_ += 2;
                    auto low = utf16_unit();
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else {
                        // The second "\U" was not a low surrogate, so it is read again as an
                        // escape of its own on the next pass.
                        pos_ = back;
                    }
                }
                append_utf8(out, *cp);  // a lone surrogate becomes U+FFFD
                break;
            }
            default:
                // One to three octal digits, kept to their low byte and written as that code
                // point: "\351" gives U+00E9, "\777" gives 511 & 0xFF = U+00FF.
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    for (int i = 0; i < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++i)
                        v = v * 8 + static_cast<unsigned>(s_[pos_++] - '0');
                    append_utf8(out, static_cast<char32_t>(v & 0xFF));
                } else {
                    out.push_back(e);  // \" \\ \' and any other character stand for themselves
                }
            }
        }
        if (pos_ >= s_.size()) return fail("texte entre guillemets non terminé");
        ++pos_;
        return out;
    }

    Result parse_value(int depth, Handler& out) {
        // The top value has depth 1, and keys count as one level deeper, like values.
        if (depth > MAX_DEPTH) return fail(too_deep_text());
        if (!skip_space()) return std::unexpected(error_);
        if (pos_ >= s_.size()) return fail("fin du texte inattendue");
        char c = s_[pos_];
        if (c == '{') return parse_dict(depth, out);
        if (c == '(') return parse_array(depth, out);
        // Hex digits may be split by blanks and comments; they are checked and counted but not
        // kept, the handler getting only a Data event. "<0fa>" fails on its three digits.
        if (c == '<') {
            ++pos_;
            int digits = 0;
            for (;;) {
                if (!skip_space()) return std::unexpected(error_);
                if (pos_ >= s_.size()) return fail("données non terminées");
                if (s_[pos_] == '>') break;
                if (hex_value(s_[pos_]) < 0) return fail("chiffre hexadécimal attendu");
                ++pos_;
                ++digits;
            }
            if (digits % 2 != 0) return fail("nombre impair de chiffres hexadécimaux");
            ++pos_;
            out.other(Other::Kind::Data);
            return {};
        }
        if (c == '"' || c == '\'') {
            auto text = quoted();
            if (!text) return std::unexpected(text.error());
            out.string(*text);
            return {};
        }
        // The handler gets a view into the input itself, not a copy.
        std::size_t start = pos_;
        while (pos_ < s_.size() && bare_char(s_[pos_])) ++pos_;
        if (pos_ == start) return fail("valeur attendue");
        out.string(s_.substr(start, pos_ - start));
        return {};
    }

    Result parse_dict(int depth, Handler& out) {
        ++pos_;  // '{'
        out.begin_dict();
        for (;;) {
            if (!skip_space()) return std::unexpected(error_);
            if (pos_ >= s_.size()) return fail("dictionnaire non terminé");
            if (s_[pos_] == '}') {
                ++pos_;
                out.end_dict();
                return {};
            }
            // A key is read as a whole value into its own catcher, so its events never reach
            // `out`; a quoted or bare string is taken, while data, a dict or an array leaves no
            // text and fails.
            KeyCatcher key;
            if (auto read = parse_value(depth + 1, key); !read) return read;
            if (!key.text()) return fail("clé de dictionnaire non textuelle");
            out.key(*key.text());
            if (!skip_space()) return std::unexpected(error_);
            // Every entry ends with ";", the last one too: "{ a = b }" fails.
            if (pos_ >= s_.size() || s_[pos_] != '=') return fail("« = » attendu");
            ++pos_;
            auto value = parse_value(depth + 1, out);
            if (!value) return value;
            if (!skip_space()) return std::unexpected(error_);
            if (pos_ >= s_.size() || s_[pos_] != ';') return fail("« ; » attendu");
            ++pos_;
        }
    }

    Result parse_array(int depth, Handler& out) {
        ++pos_;  // '('
        out.begin_array();
        for (;;) {
            if (!skip_space()) return std::unexpected(error_);
            if (pos_ >= s_.size()) return fail("tableau non terminé");
            if (s_[pos_] == ')') {
                ++pos_;
                out.end_array();
                return {};
            }
            auto value = parse_value(depth + 1, out);
            if (!value) return value;
            if (!skip_space()) return std::unexpected(error_);
            // A comma before ")" is accepted, so "(a, b,)" has two items; "(a b)" fails.
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
            } else if (pos_ >= s_.size() || s_[pos_] != ')') {
                return fail("« , » ou « ) » attendu");
            }
        }
    }
};

}  // namespace

std::expected<void, std::string> read_text(std::string_view bytes, Handler& handler) {
    return Reader(bytes).run(handler);
}

// The tree is taken only when the whole reading succeeds; on failure the partly built tree is
// dropped.
std::expected<Value, std::string> parse_text(std::string_view bytes) {
    TreeBuilder tree;
    auto read = read_text(bytes, tree);
    if (!read) return std::unexpected(read.error());
    return tree.finish();
}

}  // namespace platform::plist
