// The XML form of property lists read as a stream over expat (see plist_stream.h).
//
// Text follows the whole-document reader's rules: an element's text is its direct character
// data and CDATA sections joined (comments and instructions leave none; a child element's
// text is not its parent's). A run of character data between two pieces of markup that is
// only blanks in the file (space, tab, line ends: not a character reference) is kept only
// when it is the element's first child and the element's end tag follows it.
#include "platform/plist/plist_stream.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <expat.h>

#include "platform/plist/plist_build.h"

namespace platform::plist {

namespace {

bool equals(const XML_Char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

struct XmlStream::State {
    enum class Role : unsigned char { Plist, Dict, Array, Text, Ignored };
    enum class TextKind : unsigned char { String, Key, Integer };

    struct Frame {
        Role role;
        TextKind text = TextKind::String;
        int depth = 0;              // Dict, Array: nesting of the value
        bool value_next = false;    // Dict: a key was read, its value comes next
        bool has_value = false;     // Plist: its value was read
        bool has_child = false;     // Text: an element, a kept run or a CDATA section is in it
    };

    Handler& handler;
    XML_Parser parser = nullptr;
    std::vector<Frame> frames;
    bool root_seen = false;
    bool refused = false;
    bool out_of_memory = false;
    Status status = Status::Reading;

    // The text of the open Text frame; the run being read starts at `run_start`.
    std::string text;
    std::size_t run_start = 0;
    bool run_open = false;
    bool run_blank = false;  // so far only blanks written as such in the file
    bool in_cdata = false;

    explicit State(Handler& h) : handler(h) {}

    // Stops the parser: the document goes to the whole-document reader.
    void refuse() {
        if (!refused && !out_of_memory) XML_StopParser(parser, XML_FALSE);
        refused = true;
    }
    void no_memory() {
        if (!refused && !out_of_memory) XML_StopParser(parser, XML_FALSE);
        out_of_memory = true;
    }
    bool stopped() const { return refused || out_of_memory; }

    // Ends the run of character data in the open Text frame, if any. `end_tag`: the markup
    // after it is the frame's own end tag.
    void end_run(bool end_tag) {
        if (!run_open) return;
        run_open = false;
        Frame& top = frames.back();
        if (run_blank && !(end_tag && !top.has_child)) {
            text.resize(run_start);
        } else {
            top.has_child = true;
        }
    }

    // Markup inside an element: ends the run of its text.
    void markup() {
        if (!frames.empty() && frames.back().role == Role::Text) end_run(false);
    }

    void push_text(TextKind kind);

    void start_value(const XML_Char* name, int depth) {
        if (depth > MAX_DEPTH) return refuse();
        if (equals(name, "string")) return push_text(TextKind::String);
        if (equals(name, "integer")) return push_text(TextKind::Integer);
        if (equals(name, "dict")) {
            handler.begin_dict();
            frames.push_back(Frame{Role::Dict, TextKind::String, depth});
            return;
        }
        if (equals(name, "array")) {
            handler.begin_array();
            frames.push_back(Frame{Role::Array, TextKind::String, depth});
            return;
        }
        if (equals(name, "true") || equals(name, "false")) {
            handler.boolean(equals(name, "true"));
        } else if (equals(name, "real")) {
            handler.other(Other::Kind::Real);
        } else if (equals(name, "date")) {
            handler.other(Other::Kind::Date);
        } else if (equals(name, "data")) {
            handler.other(Other::Kind::Data);
        } else {
            return refuse();
        }
        frames.push_back(Frame{Role::Ignored});  // their content, whatever it is, is not read
    }

    void start_element(const XML_Char* name) {
        markup();
        if (frames.empty()) {
            if (root_seen) return refuse();
            root_seen = true;
            if (equals(name, "plist")) {
                frames.push_back(Frame{Role::Plist});
            } else if (equals(name, "dict") || equals(name, "array")) {
                start_value(name, 1);
            } else {
                refuse();
            }
            return;
        }
        Frame& top = frames.back();
        switch (top.role) {
        case Role::Plist:
            if (top.has_value) return refuse();
            top.has_value = true;
            return start_value(name, 1);
        case Role::Dict:
            if (top.value_next) {
                top.value_next = false;
                return start_value(name, top.depth + 1);
            }
            if (!equals(name, "key")) return refuse();
            return push_text(TextKind::Key);
        case Role::Array:
            return start_value(name, top.depth + 1);
        case Role::Text:
            top.has_child = true;
            frames.push_back(Frame{Role::Ignored});
            return;
        case Role::Ignored:
            frames.push_back(Frame{Role::Ignored});
            return;
        }
    }

    void end_element() {
        Frame& top = frames.back();
        switch (top.role) {
        case Role::Text:
            end_run(true);
            if (top.text == TextKind::String) {
                handler.string(text);
            } else if (top.text == TextKind::Key) {
                handler.key(text);
                XML_SetCharacterDataHandler(parser, nullptr);
                frames.pop_back();
                frames.back().value_next = true;
                return;
            } else {
                std::optional<Integer> value = integer_from_text(text);
                if (!value) return refuse();
                handler.integer(*value);
            }
            // Character data elsewhere is never read: expat need not hand it over.
            XML_SetCharacterDataHandler(parser, nullptr);
            break;
        case Role::Dict:
            if (top.value_next) return refuse();  // a key without a value
            handler.end_dict();
            break;
        case Role::Array:
            handler.end_array();
            break;
        case Role::Plist:
            if (!top.has_value) return refuse();
            break;
        case Role::Ignored:
            break;
        }
        frames.pop_back();
    }

    void characters(const XML_Char* s, int length) {
        if (frames.empty() || frames.back().role != Role::Text) return;
        const std::size_t n = static_cast<std::size_t>(length);
        if (in_cdata) {
            text.append(s, n);
            return;
        }
        if (!run_open) {
            run_open = true;
            run_blank = true;
            run_start = text.size();
        }
        if (run_blank) {
            // Written as such in the file: the event's bytes are the text itself, or a line
            // end "\r\n" that reads as "\n". A reference is longer than what it stands for.
            const int bytes = XML_GetCurrentByteCount(parser);
            const bool literal = bytes == length || (length == 1 && s[0] == '\n' && bytes == 2);
            bool blank = literal;
            for (std::size_t i = 0; blank && i < n; ++i) blank = is_blank(s[i]);
            run_blank = blank;
        }
        text.append(s, n);
    }

    void start_cdata() {
        markup();
        if (!frames.empty() && frames.back().role == Role::Text) frames.back().has_child = true;
        in_cdata = true;
    }
};

namespace {

using State = XmlStream::State;

// Every callback stops at the first failure and keeps exceptions away from expat's C frames.
template <class F>
void guarded(void* user, F&& f) {
    State& state = *static_cast<State*>(user);
    if (state.stopped()) return;
    try {
        f(state);
    } catch (const std::bad_alloc&) {
        state.no_memory();
    }
}

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char**) {
    guarded(user, [&](State& s) { s.start_element(name); });
}
void XMLCALL on_end(void* user, const XML_Char*) {
    guarded(user, [&](State& s) { s.end_element(); });
}
void XMLCALL on_characters(void* user, const XML_Char* text, int length) {
    guarded(user, [&](State& s) { s.characters(text, length); });
}
void XMLCALL on_comment(void* user, const XML_Char*) {
    guarded(user, [&](State& s) { s.markup(); });
}
void XMLCALL on_instruction(void* user, const XML_Char*, const XML_Char*) {
    guarded(user, [&](State& s) { s.markup(); });
}
void XMLCALL on_cdata_start(void* user) {
    guarded(user, [&](State& s) { s.start_cdata(); });
}
void XMLCALL on_cdata_end(void* user) {
    guarded(user, [&](State& s) { s.in_cdata = false; });
}
// The whole-document reader expands no declared entity: such documents are its own.
void XMLCALL on_entity_declaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    guarded(user, [&](State& s) { s.refuse(); });
}
void XMLCALL on_skipped_entity(void* user, const XML_Char*, int) {
    guarded(user, [&](State& s) { s.refuse(); });
}

}  // namespace

void XmlStream::State::push_text(TextKind kind) {
    frames.push_back(Frame{Role::Text, kind});
    text.clear();
    XML_SetCharacterDataHandler(parser, on_characters);
}

XmlStream::XmlStream(Handler& handler) : state_(std::make_unique<State>(handler)) {
    // The encoding is fixed: a declaration naming another one is not followed (the caller
    // sends only what the whole-document reader would read as UTF-8).
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) throw std::bad_alloc();
    state_->parser = parser;
    XML_SetUserData(parser, state_.get());
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
    XML_SetEntityDeclHandler(parser, on_entity_declaration);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity);
}

XmlStream::~XmlStream() { XML_ParserFree(state_->parser); }

char* XmlStream::buffer(std::size_t size) {
    return static_cast<char*>(XML_GetBuffer(state_->parser, static_cast<int>(size)));
}

XmlStream::Status XmlStream::parse(std::size_t size, bool last) {
    State& s = *state_;
    const XML_Status status = XML_ParseBuffer(s.parser, static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
    if (s.out_of_memory || (status == XML_STATUS_ERROR && XML_GetErrorCode(s.parser) == XML_ERROR_NO_MEMORY)) {
        s.status = Status::OutOfMemory;
    } else if (s.refused || status != XML_STATUS_OK) {
        s.status = Status::Refused;
    } else if (last) {
        s.status = Status::Done;
    }
    return s.status;
}

XmlStream::Status XmlStream::read(std::string_view bytes, Handler& handler) {
    XmlStream stream(handler);
    constexpr std::size_t PIECE = 1 << 20;
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::min(PIECE, bytes.size() - at);
        char* piece = stream.buffer(n);
        if (!piece) return Status::OutOfMemory;
        std::memcpy(piece, bytes.data() + at, n);
        at += n;
        const Status status = stream.parse(n, at == bytes.size());
        if (status != Status::Reading) return status;
    }
}

namespace {

// The encoding field of a declaration whose "en" is at `at`, as the whole-document reader
// reads it. Return: whether it names Latin-1 ("ISO-8859-1" or "latin1", any case), false
// when it is not such a field, absent when the prefix ends before that can be told.
std::optional<bool> names_latin1(std::string_view prefix, std::size_t at) {
    const std::size_t size = prefix.size();
    for (char c : std::string_view("encoding")) {
        if (at >= size) return std::nullopt;
        if (prefix[at++] != c) return false;
    }
    while (at < size && is_blank(prefix[at])) ++at;
    if (at >= size) return std::nullopt;
    if (prefix[at++] != '=') return false;
    while (at < size && is_blank(prefix[at])) ++at;
    if (at >= size) return std::nullopt;
    const char quote = prefix[at] == '"' ? '"' : '\'';
    if (prefix[at++] != quote) return false;
    const std::size_t start = at;
    // Name characters as the whole-document reader counts them: letters, digits, "_", ":",
    // "-", "." and every byte past 0x7F.
    while (at < size) {
        const unsigned char c = static_cast<unsigned char>(prefix[at]);
        const bool name = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == ':' || c == '-' || c == '.';
        if (!name) break;
        ++at;
    }
    if (at >= size) return std::nullopt;
    if (prefix[at] != quote) return false;
    const std::string_view name = prefix.substr(start, at - start);
    auto is = [&](std::string_view expected) {
        if (name.size() != expected.size()) return false;
        for (std::size_t k = 0; k < name.size(); ++k) {
            char c = name[k];
            if (expected[k] >= 'a' && expected[k] <= 'z') c = static_cast<char>(c | ' ');
            if (c != expected[k]) return false;
        }
        return true;
    };
    return is("iso-8859-1") || is("latin1");
}

}  // namespace

bool xml_is_utf8(std::string_view prefix) {
    if (prefix.size() < 4) return true;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(prefix[i]); };
    const unsigned char d0 = b(0), d1 = b(1), d2 = b(2), d3 = b(3);
    if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) return false;
    if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) return false;
    if ((d0 == 0xFE && d1 == 0xFF) || (d0 == 0xFF && d1 == 0xFE)) return false;
    if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF) return true;
    if ((d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<') || (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0)) return false;
    if ((d0 == 0 && d1 == '<') || (d0 == '<' && d1 == 0)) return false;
    // A declaration "<?xml" and a blank, then up to its "?" an encoding field naming Latin-1.
    if (prefix.size() < 6 || prefix.substr(0, 5) != "<?xml" || !is_blank(prefix[5])) return true;
    for (std::size_t i = 6; i + 1 < prefix.size(); ++i) {
        if (prefix[i] == '?') return true;
        if (prefix[i] != 'e' || prefix[i + 1] != 'n') continue;
        const std::optional<bool> latin1 = names_latin1(prefix, i);
        // A prefix that ends too soon leaves the question to the whole-document reader.
        return latin1.has_value() && !*latin1;
    }
    return false;
}

}  // namespace platform::plist
