#pragma once
// Runs toolkit frames without a window or a GPU, with the interface's fonts and theme, and drives the
// pointer through the toolkit's input state.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/window/fonts.h"
#include "theme/style.h"

namespace test {

// How far an edge read with HeadlessUi::edges may lie from where the layout put it: the float
// rounding of a fringe's midpoint, far below a pixel.
inline constexpr float EDGE_EXACT = 0.01f;

class HeadlessUi {
public:
    HeadlessUi() {
        context_ = ImGui::CreateContext(shared_atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        theme::apply();
    }
    ~HeadlessUi() { ImGui::DestroyContext(context_); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame; `draw` runs inside a full-screen window whose content starts at `origin()`.
    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        draw();
        list_ = ImGui::GetWindowDrawList();
        ImGui::End();
        ImGui::Render();
    }

    void move(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }
    void press(int button = 0) { ImGui::GetIO().MouseDown[button] = true; }
    void release(int button = 0) { ImGui::GetIO().MouseDown[button] = false; }
    void wheel(float dy) { ImGui::GetIO().MouseWheel = dy; }

    // A click at `at` with `button`: the pointer moves there, the button goes down, then up, and
    // `frame` runs after each of the three steps (the caller's own frame, whatever it draws).
    void click(ImVec2 at, const std::function<void()>& frame, int button = 0) {
        move(at);
        frame();
        press(button);
        frame();
        release(button);
        frame();
    }

    // A drag: presses at `from`, moves to `to` in four steps and releases there, `frame` running
    // after each step.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& frame) {
        move(from);
        frame();
        press();
        frame();
        for (int step = 1; step <= 4; ++step) {
            move(ImVec2(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4));
            frame();
        }
        release();
        frame();
    }

    // The draw list of the test window in the last frame.
    [[nodiscard]] const ImDrawList& list() const { return *list_; }
    // The same, for a test that changes what was drawn before it reads it.
    [[nodiscard]] ImDrawList& list() { return *list_; }

    // Number of vertices of `colour` in the last frame's window draw list.
    [[nodiscard]] int count(ImU32 colour) const {
        return static_cast<int>(std::count_if(list_->VtxBuffer.begin(), list_->VtxBuffer.end(),
                                              [&](const ImDrawVert& v) { return v.col == colour; }));
    }

    // Bounds of the vertices of `colour` inside `within` in the last frame's window draw list.
    [[nodiscard]] ImRect bounds(ImU32 colour, const ImRect& within = ImRect(-1e9f, -1e9f, 1e9f, 1e9f)) const {
        ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const ImDrawVert& v : list_->VtxBuffer) {
            if (v.col == colour && within.Contains(v.pos)) out.Add(v.pos);
        }
        return out;
    }

    // Bounds of the edges of the filled shapes of `colour` whose vertices of that colour lie inside
    // `within`, in the last frame's window draw list. A smoothed edge lies where its fringe is half
    // covered: halfway between each vertex of `colour` and the transparent vertex the toolkit puts
    // right after it, on the outer side. Reading that midpoint, not the opaque vertices, makes the
    // result independent of the fringe's width, which the toolkit scales with the processor's
    // approximate reciprocal square root (its last bits differ between processor makers). The
    // vertices of an unsmoothed shape are its edges.
    [[nodiscard]] ImRect edges(ImU32 colour, const ImRect& within = ImRect(-1e9f, -1e9f, 1e9f, 1e9f)) const {
        return edges_of(*list_, colour, within);
    }

    // `edges` over any draw list (a child window's, a popup's).
    [[nodiscard]] static ImRect edges_of(const ImDrawList& list, ImU32 colour,
                                         const ImRect& within = ImRect(-1e9f, -1e9f, 1e9f, 1e9f)) {
        const ImU32 fringe = colour & ~IM_COL32_A_MASK;
        const ImVector<ImDrawVert>& vertices = list.VtxBuffer;
        ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (int i = 0; i < vertices.Size; ++i) {
            const ImDrawVert& v = vertices[i];
            if (v.col != colour || !within.Contains(v.pos)) continue;
            if (i + 1 < vertices.Size && vertices[i + 1].col == fringe) {
                const ImVec2 outer = vertices[i + 1].pos;
                out.Add(ImVec2((v.pos.x + outer.x) * 0.5f, (v.pos.y + outer.y) * 0.5f));
            } else {
                out.Add(v.pos);
            }
        }
        return out;
    }

private:
    // Building the fonts takes a while: one atlas serves every context of the test process.
    static ImFontAtlas* shared_atlas() {
        static ImFontAtlas* atlas = [] {
            auto* built = new ImFontAtlas();
            auto loaded = platform::load_fonts(*built);
            if (!loaded) ADD_FAILURE() << loaded.error();
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            built->GetTexDataAsRGBA32(&pixels, &width, &height);
            built->SetTexID(reinterpret_cast<ImTextureID>(1));
            return built;
        }();
        return atlas;
    }

    ImGuiContext* context_;
    ImDrawList* list_ = nullptr;
};

}  // namespace test
