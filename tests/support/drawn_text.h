#pragma once
// Test helper: reads back the texts of a toolkit draw list from its glyph quads, so that a test can
// check what a panel wrote, in which colour and where.
//
// Each glyph is a quad whose texture corners are those of one glyph of the font atlas; consecutive
// glyph quads of one colour on one line make one text. Blanks draw nothing, so they are left out of
// the texts read back: compare with `squeezed`.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace test_support {

struct DrawnText {
    std::string text;  // UTF-8, without blanks
    ImU32 colour = 0;
    ImRect bounds;     // of the glyph quads
};

// `text` without its blanks, as it reads back from a draw list.
inline std::string squeezed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

inline void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The texts of `list`, in drawing order. Pre: the current context's atlas drew them.
inline std::vector<DrawnText> drawn_texts(const ImDrawList& list) {
    using Corners = std::tuple<float, float, float, float>;
    std::map<Corners, unsigned> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible) glyphs.emplace(Corners{g.U0, g.V0, g.U1, g.V1}, g.Codepoint);
        }
    }
    std::vector<DrawnText> out;
    const auto& v = list.VtxBuffer;
    bool open = false;  // the last quad read was a glyph that `out.back()` holds
    for (int i = 0; i + 3 < v.Size;) {
        const auto found = glyphs.find(Corners{v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
        const bool quad = found != glyphs.end() && v[i + 1].uv.x == v[i + 2].uv.x && v[i + 1].uv.y == v[i].uv.y &&
                          v[i + 3].uv.x == v[i].uv.x && v[i + 3].uv.y == v[i + 2].uv.y;
        if (!quad) {
            open = false;
            ++i;
            continue;
        }
        const ImRect rect(v[i].pos, v[i + 2].pos);
        const float tall = open ? std::max(rect.GetHeight(), out.back().bounds.GetHeight()) : 0;
        const bool same_line = open && out.back().colour == v[i].col && rect.Min.x >= out.back().bounds.Max.x - 2 &&
                               rect.Min.x - out.back().bounds.Max.x < tall * 1.5f &&
                               std::abs(rect.GetCenter().y - out.back().bounds.GetCenter().y) < tall * 0.6f;
        if (!same_line) out.push_back({"", v[i].col, rect});
        append_utf8(out.back().text, found->second);
        out.back().bounds.Add(rect);
        open = true;
        i += 4;
    }
    return out;
}

// The first drawn text equal to `text` (blanks left out), or nullptr.
inline const DrawnText* find_text(const std::vector<DrawnText>& texts, std::string_view text) {
    const std::string want = squeezed(text);
    for (const auto& t : texts) {
        if (t.text == want) return &t;
    }
    return nullptr;
}

}  // namespace test_support
