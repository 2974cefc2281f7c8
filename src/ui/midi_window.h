#pragma once
// The "Contrôleur MIDI" window: every learnable action with its binding, learnt or forgotten row by
// row, the connected controllers and the last message received, reconnection of the ports and the
// direction of the pitch fader.

#include <string>

#include "app/app.h"
#include "midi/action.h"
#include "platform/window/context.h"

namespace app {

inline constexpr const char* MIDI_WINDOW = "Contrôleur MIDI";
inline constexpr float MIDI_WINDOW_WIDTH = 560;
inline constexpr float MIDI_WINDOW_HEIGHT = 640;
inline constexpr float MIDI_SMALL_SIZE = 11;        // help, last message and binding texts
inline constexpr float MIDI_LEARN_WIDTH = 150;      // the least width of a row's learn toggle
inline constexpr float MIDI_COLUMN_SPACING = 12;
inline constexpr float MIDI_ROW_SPACING = 4;
inline constexpr const char* MIDI_PITCH_UP_FASTER = "haut_plus";
inline constexpr const char* MIDI_PITCH_UP_SLOWER = "haut_moins";

// The binding column's text for `action`: "Note 11 · canal 1", "CC 7 · canal 16",
// "Pitch bend · canal 2", or "—" when it is unbound.
std::string binding_text(const midi::Midi& midi, const midi::Action& action);

// The window, once per frame while App::midi_window_open: draws it, then, after "Actualiser",
// opens the MIDI connections again (Midi::reconnect: the map stays); closing it drops the learn
// target. Main
// thread, inside a frame.
void midi_window(App& app, platform::Context& context);

}  // namespace app
