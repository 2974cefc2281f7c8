#pragma once
// The toolkit's global style: the dark red look of the whole interface.

#include <imgui.h>

namespace theme {

// Width of a slider: the toolkit has no global slider width, so sliders set it themselves
// (ImGui::SetNextItemWidth(theme::SLIDER_WIDTH)).
inline constexpr float SLIDER_WIDTH = 160;

// Installs the style in `style` (the current context's style by default). Called once, first thing,
// when the application is built; nothing else changes the style afterwards. Whatever the style held
// before (a light style included), the result is the same dark red style.
//
// The toolkit draws every frame-like widget with one fill set (idle, hovered, active) and one outline
// colour: idle widgets, combo boxes, sliders and text fields get the idle fill PANEL with a BORDER
// outline; a text field that wants the extreme background pushes ImGuiCol_FrameBg = EXTREME.
// Full-screen panels are filled with BG (ImGuiCol_WindowBg); popups and menus with PANEL; a floating
// window takes the window fill by pushing ImGuiCol_WindowBg = PANEL.
void apply(ImGuiStyle& style = ImGui::GetStyle());

}  // namespace theme
