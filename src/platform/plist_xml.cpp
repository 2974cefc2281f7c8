// The XML form of property lists: pugixml parses the document, our own walk turns the
// elements into typed values.
#include <cstring>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "platform/plist.h"
#include "platform/plist_build.h"

namespace platform::plist {

namespace {

// The byte offset of a node in the parsed buffer, for error texts.
std::ptrdiff_t offset_of(const pugi::xml_node& node) { return node.offset_debug(); }

// Every walk error carries pugixml's byte offset of the offending node, giving texts such as "what
// (octet N)", the same shape parse_xml uses for pugixml's own parse errors.
std::unexpected<std::string> fail_at(const pugi::xml_node& node, std::string_view what) {
    return std::unexpected(fmt::format("{} (octet {})", what, offset_of(node)));
}

// All character data directly inside `node` (text and CDATA pieces joined).
std::string text_of(const pugi::xml_node& node) {
    // Fast path: a lone text or CDATA child is returned without building a joined string. With
    // several children only text and CDATA pieces are kept and nested elements are skipped, so
    // "a<![CDATA[b]]>" yields "ab".
    pugi::xml_node only = node.first_child();
    if (!only) return {};
    if (!only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata))
        return std::string(only.value());
    std::string out;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    }
    return out;
}

bool is(const pugi::xml_node& node, const char* name) { return std::strcmp(node.name(), name) == 0; }

// Declared ahead because walk and walk_dict call each other.
std::expected<Value, std::string> walk(const pugi::xml_node& node, int depth);

// Children must run key, value, key, value. Whitespace text between them is skipped by
// next_element. The dict itself was depth-checked by walk, and its values go one level deeper.
std::expected<Value, std::string> walk_dict(const pugi::xml_node& node, int depth) {
    DictBuilder builder;
    pugi::xml_node child = node.first_child();
    auto next_element = [](pugi::xml_node n) {
        while (n && n.type() != pugi::node_element) n = n.next_sibling();
        return n;
    };
    for (child = next_element(child); child; child = next_element(child.next_sibling())) {
        if (!is(child, "key")) return fail_at(child, fmt::format("<key> attendu au lieu de <{}>", child.name()));
        pugi::xml_node value_node = next_element(child.next_sibling());
        if (!value_node) return fail_at(child, "clé sans valeur");
        // The key's text is read only after its value walked without error. What a repeated key
        // does is left to DictBuilder::insert.
        auto value = walk(value_node, depth + 1);
        if (!value) return value;
        builder.insert(text_of(child), std::move(*value));
        // Moving onto the value node makes the loop's next_element(child.next_sibling()) land on
        // the following key.
        child = value_node;
    }
    return Value{builder.finish()};
}

std::expected<Value, std::string> walk(const pugi::xml_node& node, int depth) {
    // The top value is walked at depth 1, so a value nested MAX_DEPTH + 1 levels down fails with
    // the text shared by all readers.
    if (depth > MAX_DEPTH) return fail_at(node, too_deep_text());
    // Most frequent kinds first.
    if (is(node, "string")) return Value{text_of(node)};
    if (is(node, "integer")) {
        pugi::xml_node only = node.first_child();
        // Same fast path as text_of: a single text child is parsed straight from pugixml's buffer.
        // Otherwise the pieces are joined first, so digits split by CDATA still parse.
        bool single = only && !only.next_sibling() && only.type() == pugi::node_pcdata;
        auto integer = single ? integer_from_text(only.value()) : integer_from_text(text_of(node));
        if (!integer) return fail_at(node, "entier illisible");
        return Value{*integer};
    }
    if (is(node, "dict")) return walk_dict(node, depth);
    if (is(node, "array")) {
        Array array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            // Whitespace between items is text and is skipped. Every element becomes an item, and
            // an unknown one fails inside walk.
            if (child.type() != pugi::node_element) continue;
            auto value = walk(child, depth + 1);
            if (!value) return value;
            array.items.push_back(std::move(*value));
        }
        return Value{std::move(array)};
    }
    if (is(node, "true")) return Value{true};
    if (is(node, "false")) return Value{false};
    // The content of real, date and data is not read; only the kind is recorded.
    if (is(node, "real")) return Value{Other{Other::Kind::Real}};
    if (is(node, "date")) return Value{Other{Other::Kind::Date}};
    if (is(node, "data")) return Value{Other{Other::Kind::Data}};
    return fail_at(node, fmt::format("élément inconnu <{}>", node.name()));
}

}  // namespace

std::expected<Value, std::string> parse_xml(std::string&& bytes) {
    pugi::xml_document doc;
    // Whitespace-only text is kept when it is an element's only content, so that
    // <string> </string> keeps its blank.
    constexpr unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                 pugi::parse_ws_pcdata_single;
    // load_buffer_inplace parses inside the string's own storage, which is why bytes is taken by
    // rvalue. The nodes point into it, so bytes must outlive doc, as both locals here do.
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!result) return std::unexpected(fmt::format("{} (octet {})", result.description(), result.offset));

    pugi::xml_node root = doc.document_element();
    if (!root) return std::unexpected("document sans élément");
    // A <plist> root must hold exactly one element, and a bare <dict> or <array> root is accepted
    // without the wrapper. Any other root fails.
    if (is(root, "plist")) {
        pugi::xml_node value;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (value) return fail_at(child, "plusieurs valeurs dans <plist>");
            value = child;
        }
        if (!value) return fail_at(root, "<plist> vide");
        return walk(value, 1);
    }
    if (is(root, "dict") || is(root, "array")) return walk(root, 1);
    return fail_at(root, fmt::format("<{}> n'est pas une liste de propriétés", root.name()));
}

}  // namespace platform::plist
