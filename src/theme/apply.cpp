#include "theme/palette.h"
#include "theme/style.h"

namespace theme {
namespace {

ImVec4 v(ImU32 colour) {
    return ImGui::ColorConvertU32ToFloat4(colour);
}

}  // namespace

void apply(ImGuiStyle& style) {
    // Start from the toolkit's dark defaults, whatever was installed before.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);

    // Sizes: item spacing, button inner spacing, outlines of 1 point, corner radius 2 for widgets;
    // windows and panels keep the toolkit's default corners.
    style.ItemSpacing = ImVec2(6, 5);
    style.FramePadding = ImVec2(8, 3);
    style.FrameRounding = 2;
    style.GrabRounding = 2;
    style.TabRounding = 2;
    style.PopupRounding = 2;
    style.ScrollbarRounding = 2;
    style.FrameBorderSize = 1;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.ChildBorderSize = 1;

    ImVec4* c = style.Colors;
    // Text and foreground.
    c[ImGuiCol_Text] = v(TEXT);
    c[ImGuiCol_TextDisabled] = v(WEAK);
    c[ImGuiCol_CheckMark] = v(TEXT);
    c[ImGuiCol_SliderGrab] = v(TEXT);
    c[ImGuiCol_SliderGrabActive] = v(WHITE);

    // Fills: panels, windows, popups.
    c[ImGuiCol_WindowBg] = v(BG);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = v(PANEL);
    c[ImGuiCol_MenuBarBg] = v(PANEL);
    c[ImGuiCol_TitleBg] = v(EXTREME);
    c[ImGuiCol_TitleBgCollapsed] = v(EXTREME);
    c[ImGuiCol_TitleBgActive] = v(DARKER);

    // Outlines and separators.
    c[ImGuiCol_Border] = v(BORDER);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_Separator] = v(BORDER);
    c[ImGuiCol_SeparatorHovered] = v(WEAK);
    c[ImGuiCol_SeparatorActive] = v(ACCENT);

    // Widgets per state: idle, hovered, active (pressed, dragged or open).
    c[ImGuiCol_FrameBg] = v(PANEL);
    c[ImGuiCol_FrameBgHovered] = v(DARKER);
    c[ImGuiCol_FrameBgActive] = v(DARK);
    c[ImGuiCol_Button] = v(PANEL);
    c[ImGuiCol_ButtonHovered] = v(DARKER);
    c[ImGuiCol_ButtonActive] = v(DARK);
    c[ImGuiCol_Header] = v(DARK);  // selected rows and open menus: the selection background
    c[ImGuiCol_HeaderHovered] = v(DARKER);
    c[ImGuiCol_HeaderActive] = v(DARK);
    c[ImGuiCol_Tab] = v(PANEL);
    c[ImGuiCol_TabHovered] = v(DARKER);
    c[ImGuiCol_TabActive] = v(DARK);
    c[ImGuiCol_TabUnfocused] = v(PANEL);
    c[ImGuiCol_TabUnfocusedActive] = v(DARK);
    c[ImGuiCol_ResizeGrip] = v(BORDER);
    c[ImGuiCol_ResizeGripHovered] = v(WEAK);
    c[ImGuiCol_ResizeGripActive] = v(ACCENT);
    c[ImGuiCol_ScrollbarBg] = v(EXTREME);
    c[ImGuiCol_ScrollbarGrab] = v(BORDER);
    c[ImGuiCol_ScrollbarGrabHovered] = v(WEAK);
    c[ImGuiCol_ScrollbarGrabActive] = v(ACCENT);

    // Selection, tables (faint background on alternate rows), plots, highlights.
    c[ImGuiCol_TextSelectedBg] = v(DARK);
    c[ImGuiCol_TableHeaderBg] = v(PANEL);
    c[ImGuiCol_TableBorderStrong] = v(BORDER);
    c[ImGuiCol_TableBorderLight] = v(BORDER);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = v(PANEL);
    c[ImGuiCol_PlotLines] = v(ACCENT);
    c[ImGuiCol_PlotLinesHovered] = v(HOT);
    c[ImGuiCol_PlotHistogram] = v(ACCENT);
    c[ImGuiCol_PlotHistogramHovered] = v(HOT);
    c[ImGuiCol_DragDropTarget] = v(HOT);
    c[ImGuiCol_NavHighlight] = v(HOT);
}

}  // namespace theme
