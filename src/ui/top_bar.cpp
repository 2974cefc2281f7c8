// The top bar: theme::header paints the bar; the recorder's group and the CONFIG menu sit in the
// area it leaves at its right end.

#include "ui/top_bar.h"

#include <imgui.h>

#include "theme/header.h"
#include "ui/layout.h"

namespace app {

void top_bar(App& app, platform::Context& context, const TopBarState& state) {
    // The strip of segments under the bar touches it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const ImRect tools = theme::header(state.a_playing, state.b_playing, state.tempo, app.logo.id);
    ImGui::PopStyleVar();
    // The tools are laid out from the right end of `tools`, centred vertically, TOP_BAR_TOOL_SPACING
    // apart: first the record button and its tool strip, then, to their left, the CONFIG menu.
    ui::RightToLeft row(tools, TOP_BAR_TOOL_SPACING);
    app.rec_controls(row);
    app.config_menu(row, context);
}

}  // namespace app
