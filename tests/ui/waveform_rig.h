#pragma once
// Test rig for the waveform view: an App whose deck A view is drawn headless in a column of a given
// width, with the rectangle it took and where its drawing starts in the column's draw list.

#include <memory>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "theme/headless_ui.h"

namespace ui_test {

class WaveformRig {
public:
    static constexpr float HEIGHT = 110;

    explicit WaveformRig(float width) : width_(width) { ImGui::GetIO().DisplaySize = ImVec2(1200, 800); }

    // One frame of deck `deck`'s view, alone in its column.
    void frame(std::size_t deck = 0) {
        ui.frame([&] {
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("colonne", ImVec2(width_, HEIGHT + 20), false, ImGuiWindowFlags_NoScrollbar);
            ImGui::PopStyleVar();
            list_ = ImGui::GetWindowDrawList();
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            view_ = ImRect(origin, ImVec2(origin.x + width_, origin.y + HEIGHT));
            first_vertex_ = list_->VtxBuffer.Size;
            app.waveform(deck, HEIGHT, context);
            ImGui::EndChild();
        });
    }

    // The view's rectangle in the last frame.
    [[nodiscard]] const ImRect& view() const { return view_; }
    // The column's draw list in the last frame, and the first vertex the view drew there.
    [[nodiscard]] const ImDrawList& list() const { return *list_; }
    [[nodiscard]] int first_vertex() const { return first_vertex_; }

    test::HeadlessUi ui;
    app::App app;
    platform::Context context{std::make_unique<platform::MemoryTextures>()};

private:
    float width_;
    ImDrawList* list_ = nullptr;
    ImRect view_;
    int first_vertex_ = 0;
};

}  // namespace ui_test
