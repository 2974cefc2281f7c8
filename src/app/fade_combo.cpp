/*
 * Turns a crossfade length into its label and offers the fixed lengths in a combo; picking one
 * writes straight into the caller's float, and an exact float comparison marks the selected entry.
 */
#include "app/fade_combo.h"

#include <fmt/format.h>
#include <imgui.h>

namespace app {

std::string fade_text(float secs) {
    if (secs == 0) return "Enchaîné";
    return fmt::format("Fondu {} s", secs);
}

void fade_combo(float& secs) {
    ImGui::SetNextItemWidth(FADE_COMBO_WIDTH);
    const std::string preview = fade_text(secs);
    if (!ImGui::BeginCombo("##fondu", preview.c_str())) return;
    for (float choice : FADE_CHOICES) {
        const std::string text = fade_text(choice);
        if (ImGui::Selectable(text.c_str(), secs == choice)) secs = choice;
    }
    ImGui::EndCombo();
}

}  // namespace app
