// The panels, each created in turn so that it takes its space before the next: the top bar, the
// status line, the library on the left, the track information on the right, the centre in what is
// left. Each is a toolkit window placed every frame; the side panels keep the width the user
// dragged them to, within their range.

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/closing.h"
#include "ui/centre.h"
#include "ui/panels.h"
#include "ui/status_line.h"
#include "ui/top_bar.h"

namespace app {
namespace {

constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
constexpr ImGuiWindowFlags SIDE = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                  ImGuiWindowFlags_NoFocusOnAppearing;

// A panel's frame: inner margin, fill and border, pushed around its Begin.
struct Frame {
    ImVec2 margin;
    ImU32 fill;
    float border;
    ImU32 border_colour = 0;
};

const Frame HEADER_FRAME{ImVec2(0, 0), 0, 0};
const Frame STATUS_FRAME{ImVec2(10, 4), CENTRE_FILL, 0};
const Frame SIDE_FRAME{ImVec2(10, 10), SIDE_FILL, 1, SIDE_BORDER};
const Frame CENTRE_FRAME{ImVec2(10, 10), CENTRE_FILL, 0};

// Begins the window `name` in `frame`; the style is popped again right after Begin, so the
// panel's content sees the theme's own style. Return: the window's outer size.
ImVec2 begin_panel(const char* name, const Frame& frame, ImGuiWindowFlags flags) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, frame.border_colour);
    // Side panels resize by their inner edge; no corner grip is drawn.
    ImGui::PushStyleColor(ImGuiCol_ResizeGrip, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ResizeGripHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ResizeGripActive, IM_COL32(0, 0, 0, 0));
    ImGui::Begin(name, nullptr, flags);
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
    return ImGui::GetWindowSize();
}

}  // namespace

void draw_panels(App& app, platform::Context& context, const TopBarState& top_bar_state) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;

    // Top edge, full width, as high as its content.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(display.x, 0));
    const float top = begin_panel(HEADER_PANEL, HEADER_FRAME, FIXED).y;
    top_bar(app, context, top_bar_state);
    ImGui::End();

    // Bottom edge, full width, as high as its content.
    ImGui::SetNextWindowPos(ImVec2(0, display.y), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowSize(ImVec2(display.x, 0));
    const float bottom = begin_panel(STATUS_PANEL, STATUS_FRAME, FIXED).y;
    status_line(app.engine, app.engine_error, app.recording, app.rec_message, close_wait_text(app));
    ImGui::End();

    const float middle = std::max(display.y - top - bottom, 1.0f);

    ImGui::SetNextWindowPos(ImVec2(0, top));
    ImGui::SetNextWindowSize(ImVec2(LIBRARY_WIDTH, middle), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(LIBRARY_MIN_WIDTH, middle), ImVec2(LIBRARY_MAX_WIDTH, middle));
    const float left = begin_panel(LIBRARY_PANEL, SIDE_FRAME, SIDE).x;
    app.library_panel(context);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(display.x, top), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowSize(ImVec2(INFO_WIDTH, middle), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(INFO_MIN_WIDTH, middle), ImVec2(INFO_MAX_WIDTH, middle));
    const float right = begin_panel(INFO_PANEL, SIDE_FRAME, SIDE).x;
    app.info_panel(context);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(std::max(display.x - left - right, 1.0f), middle));
    begin_panel(CENTRE_PANEL, CENTRE_FRAME, FIXED);
    centre(app, context);
    ImGui::End();
}

}  // namespace app
