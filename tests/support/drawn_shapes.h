#pragma once
// Test helper: reads back the outlines a toolkit draw list strokes, so that a test can check where
// the frames of buttons, fields and panels lie to the pixel.
//
// The toolkit draws a stroke of a whole number of points as a band textured with its smoothed
// profile: two vertices per point of the path, the same distance either side of it (a distance it
// computes with the processor's approximate reciprocal square root), carrying the two ends of the
// atlas' line texture of that thickness. Their midpoint is the path itself, exactly.

#include <cfloat>
#include <cmath>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace test_support {

// A stroke that outlines a rectangle.
struct DrawnOutline {
    ImRect path;  // the bounds of the stroke's path
    ImU32 colour;
};

// Each stroke `thickness` points thick (1 to 63) of `list` that outlines a rectangle (square or
// rounded corners: each side holds at least two points of the path), in drawing order. Pre: the
// current context's atlas drew them.
inline std::vector<DrawnOutline> drawn_outlines(const ImDrawList& list, int thickness = 1) {
    const ImVec4 line = ImGui::GetIO().Fonts->TexUvLines[thickness];
    const auto starts_pair = [&](const ImDrawVert& a, const ImDrawVert& b) {
        return a.col == b.col && a.uv.x == line.x && a.uv.y == line.y && b.uv.x == line.z && b.uv.y == line.w;
    };
    const ImVector<ImDrawVert>& v = list.VtxBuffer;
    std::vector<DrawnOutline> out;
    int i = 0;
    while (i + 1 < v.Size) {
        std::vector<ImVec2> path;
        int j = i;
        while (j + 1 < v.Size && v[j].col == v[i].col && starts_pair(v[j], v[j + 1])) {
            path.emplace_back((v[j].pos.x + v[j + 1].pos.x) * 0.5f, (v[j].pos.y + v[j + 1].pos.y) * 0.5f);
            j += 2;
        }
        if (path.empty()) {
            ++i;
            continue;
        }
        i = j;
        ImRect bounds(path.front(), path.front());
        for (const ImVec2& p : path) bounds.Add(p);
        int left = 0, right = 0, top = 0, bottom = 0;
        for (const ImVec2& p : path) {
            left += std::fabs(p.x - bounds.Min.x) < 0.01f;
            right += std::fabs(p.x - bounds.Max.x) < 0.01f;
            top += std::fabs(p.y - bounds.Min.y) < 0.01f;
            bottom += std::fabs(p.y - bounds.Max.y) < 0.01f;
        }
        if (left >= 2 && right >= 2 && top >= 2 && bottom >= 2) out.push_back({bounds, v[j - 2].col});
    }
    return out;
}

// The bounds of the path points inside `within` of the strokes `thickness` points thick (1 to 63)
// and of `colour` in `list`: where a stroke lies, however many strokes of that colour follow each
// other. Empty (Min > Max) when there are none. Pre: the current context's atlas drew them.
inline ImRect stroke_path(const ImDrawList& list, int thickness, ImU32 colour, const ImRect& within) {
    const ImVec4 line = ImGui::GetIO().Fonts->TexUvLines[thickness];
    const ImVector<ImDrawVert>& v = list.VtxBuffer;
    ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = 0; i + 1 < v.Size; ++i) {
        const ImDrawVert& a = v[i];
        const ImDrawVert& b = v[i + 1];
        if (a.col != colour || b.col != colour || a.uv.x != line.x || a.uv.y != line.y || b.uv.x != line.z ||
            b.uv.y != line.w)
            continue;
        const ImVec2 point((a.pos.x + b.pos.x) * 0.5f, (a.pos.y + b.pos.y) * 0.5f);
        if (within.Contains(point)) out.Add(point);
        ++i;
    }
    return out;
}

// Moves the vertices of every smoothed edge of `list` `scale` times as far from that edge: the two
// vertices of each point of a textured stroke about their midpoint (the stroke's path), and the
// opaque vertex and the transparent one the toolkit puts right after it on a filled shape's fringe
// about theirs (the shape's edge). A processor whose approximate reciprocal square root rounds
// otherwise draws them so: `scale` a ten-thousandth off 1 stands for another processor maker's.
inline void scale_smoothing(ImDrawList& list, float scale) {
    const ImVec4* lines = ImGui::GetIO().Fonts->TexUvLines;
    const auto stroke_pair = [&](const ImDrawVert& a, const ImDrawVert& b) {
        if (a.col != b.col) return false;
        for (int t = 1; t < IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++t) {
            const ImVec4& line = lines[t];
            if (a.uv.x == line.x && a.uv.y == line.y && b.uv.x == line.z && b.uv.y == line.w) return true;
        }
        return false;
    };
    const auto fringe_pair = [](const ImDrawVert& a, const ImDrawVert& b) {
        return (a.col & IM_COL32_A_MASK) != 0 && b.col == (a.col & ~IM_COL32_A_MASK);
    };
    ImVector<ImDrawVert>& v = list.VtxBuffer;
    for (int i = 0; i + 1 < v.Size; ++i) {
        if (!stroke_pair(v[i], v[i + 1]) && !fringe_pair(v[i], v[i + 1])) continue;
        const ImVec2 mid((v[i].pos.x + v[i + 1].pos.x) * 0.5f, (v[i].pos.y + v[i + 1].pos.y) * 0.5f);
        for (ImDrawVert* p : {&v[i], &v[i + 1]}) {
            p->pos.x = mid.x + (p->pos.x - mid.x) * scale;
            p->pos.y = mid.y + (p->pos.y - mid.y) * scale;
        }
        ++i;
    }
}

}  // namespace test_support
