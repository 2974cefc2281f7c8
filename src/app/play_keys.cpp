#include <imgui.h>

#include "app/frame_steps.h"

namespace app {

void play_keys(App& app, const platform::Context& context) {
    if (ImGui::GetIO().WantTextInput) return;  // the key types into the focused text field
    const bool q = context.key_pressed(platform::Key::Q);
    const bool p = context.key_pressed(platform::Key::P);
    if (q) app.play(0);
    if (p) app.play(1);
}

}  // namespace app
