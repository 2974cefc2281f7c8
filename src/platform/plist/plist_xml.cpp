// The XML form of property lists read whole: pugixml parses the document, our own walk hands
// the elements to the handler as typed values. Besides reading documents held in memory, it
// takes over every document the XML stream refuses, so its answer (a value or the failure's
// text) is the one the program gives for any XML document.
#include <cstring>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "platform/plist/plist.h"
#include "platform/plist/plist_build.h"

namespace platform::plist {

namespace {

// The byte offset of a node in the parsed buffer, for error texts.
std::ptrdiff_t offset_of(const pugi::xml_node& node) { return node.offset_debug(); }

std::unexpected<std::string> fail_at(const pugi::xml_node& node, std::string_view what) {
    return std::unexpected(fmt::format("{} (octet {})", what, offset_of(node)));
}

// All character data directly inside `node` (text and CDATA pieces joined).
std::string text_of(const pugi::xml_node& node) {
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

using Result = std::expected<void, std::string>;

Result walk(const pugi::xml_node& node, int depth, Handler& out);

Result walk_dict(const pugi::xml_node& node, int depth, Handler& out) {
    out.begin_dict();
    pugi::xml_node child = node.first_child();
    auto next_element = [](pugi::xml_node n) {
        while (n && n.type() != pugi::node_element) n = n.next_sibling();
        return n;
    };
    for (child = next_element(child); child; child = next_element(child.next_sibling())) {
        if (!is(child, "key")) return fail_at(child, fmt::format("<key> attendu au lieu de <{}>", child.name()));
        pugi::xml_node value_node = next_element(child.next_sibling());
        if (!value_node) return fail_at(child, "clé sans valeur");
        out.key(text_of(child));
        auto value = walk(value_node, depth + 1, out);
        if (!value) return value;
        child = value_node;
    }
    out.end_dict();
    return {};
}

Result walk(const pugi::xml_node& node, int depth, Handler& out) {
    if (depth > MAX_DEPTH) return fail_at(node, too_deep_text());
    // Most frequent kinds first.
    if (is(node, "string")) {
        out.string(text_of(node));
        return {};
    }
    if (is(node, "integer")) {
        pugi::xml_node only = node.first_child();
        bool single = only && !only.next_sibling() && only.type() == pugi::node_pcdata;
        auto integer = single ? integer_from_text(only.value()) : integer_from_text(text_of(node));
        if (!integer) return fail_at(node, "entier illisible");
        out.integer(*integer);
        return {};
    }
    if (is(node, "dict")) return walk_dict(node, depth, out);
    if (is(node, "array")) {
        out.begin_array();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            auto value = walk(child, depth + 1, out);
            if (!value) return value;
        }
        out.end_array();
        return {};
    }
    if (is(node, "true") || is(node, "false")) {
        out.boolean(is(node, "true"));
        return {};
    }
    if (is(node, "real")) {
        out.other(Other::Kind::Real);
        return {};
    }
    if (is(node, "date")) {
        out.other(Other::Kind::Date);
        return {};
    }
    if (is(node, "data")) {
        out.other(Other::Kind::Data);
        return {};
    }
    return fail_at(node, fmt::format("élément inconnu <{}>", node.name()));
}

}  // namespace

Result read_xml_document(std::string&& bytes, Handler& handler) {
    pugi::xml_document doc;
    // Whitespace-only text is kept when it is an element's only content, so that
    // <string> </string> keeps its blank.
    constexpr unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                 pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (result.status == pugi::status_out_of_memory) return std::unexpected(OUT_OF_MEMORY);
    if (!result) return std::unexpected(fmt::format("{} (octet {})", result.description(), result.offset));

    pugi::xml_node root = doc.document_element();
    if (!root) return std::unexpected("document sans élément");
    if (is(root, "plist")) {
        pugi::xml_node value;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (value) return fail_at(child, "plusieurs valeurs dans <plist>");
            value = child;
        }
        if (!value) return fail_at(root, "<plist> vide");
        return walk(value, 1, handler);
    }
    if (is(root, "dict") || is(root, "array")) return walk(root, 1, handler);
    return fail_at(root, fmt::format("<{}> n'est pas une liste de propriétés", root.name()));
}

std::expected<Value, std::string> parse_xml(std::string&& bytes) {
    TreeBuilder tree;
    auto read = read_xml(std::move(bytes), tree);
    if (!read) return std::unexpected(read.error());
    return tree.finish();
}

}  // namespace platform::plist
