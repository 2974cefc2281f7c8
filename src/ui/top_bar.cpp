// The top bar: theme::header paints the bar; the recorder's group and the CONFIG menu sit in the
// area it leaves at its right end.

#include "ui/top_bar.h"

#include <imgui.h>

#include "theme/header.h"

namespace app {

void top_bar(App& app, const TopBarState& state) {
    // The strip of segments under the bar touches it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const ImRect tools = theme::header(state.a_playing, state.b_playing, state.tempo, app.logo.id);
    ImGui::PopStyleVar();
    // The tools are laid out from the right end of `tools`, centred vertically, TOP_BAR_TOOL_SPACING
    // apart: first the record button and its tool strip (App::rec_controls), then, to their left,
    // the CONFIG menu (App::config_menu). Both arrive with the recording controls and the
    // configuration files; until then the area stays empty.
    (void)tools;
}

}  // namespace app
