#pragma once
// The MIDI steps of the per-frame update, in the order App::ui runs them: learn banners and
// Escape, controller input and its dispatch, the jog and nudge bends, the controller lamps; and
// the dispatch of one (action, value) pair, which does what the matching on-screen control does.
// Main thread, inside a frame; none of them blocks.

#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "midi/action.h"
#include "platform/window/context.h"

namespace app {

// The learn marks' amber, outside the palette.
inline constexpr ImU32 LEARN_AMBER = IM_COL32(0xFF, 0xAE, 0x3A, 0xFF);

// Escape leaves learn mode (and drops the learn target) or drops the learn target alone; otherwise
// the learn banner or the waiting banner shows while the MIDI window is closed.
void learn_banners(App& app);

// A banner of learn mode: its area's identifier and its text.
struct Banner {
    const char* id;
    std::string text;
};
// The banners that show now, in their order: the learn banner (learn mode on, no target), the
// waiting banner (a target); none while the MIDI window is open.
std::vector<Banner> learn_banner_texts(const App& app);

// Takes the controller's messages (learning a binding, or acting) and carries out every action.
void midi_input(App& app, platform::Context& context);

// Carries out one action with its value. A button acts on a press only (the nudges on press and
// release), Jog and Browse on a relative step only, the faders and knobs on an absolute value only.
void midi_dispatch(App& app, platform::Context& context, const midi::Action& action, const midi::Value& value);

// For deck A then B: the jog accumulator decays (another frame is asked for while it lasts), and
// the speed offset of the nudges and the jog goes to the engine when it moved.
void jog_bends(App& app, platform::Context& context);

// The lit state of every action that has a lamp goes to the controller, which gets only changes;
// nothing while no controller input is connected.
void controller_leds(App& app);

}  // namespace app
