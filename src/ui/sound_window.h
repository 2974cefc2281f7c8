#pragma once
// The "Réglages son" window: the master output and its channel pair, the headphones and theirs, the
// input and its channels, edited apart from the engine and applied (then saved) by "Appliquer".

#include <cstddef>

#include <imgui.h>

#include "app/app.h"

namespace app {

inline constexpr const char* SOUND_WINDOW = "Réglages son";
inline constexpr float SOUND_WINDOW_WIDTH = 460;
inline constexpr float SOUND_DEVICE_WIDTH = 230;   // device combo boxes
inline constexpr float SOUND_CHANNEL_WIDTH = 110;  // channel combo boxes
inline constexpr float SOUND_GRID_SPACING = 10;
inline constexpr float SOUND_HINT_SIZE = 11;
inline constexpr const char* ABSENT_DEVICE = "carte absente";

// Opens the window on the routing in force (the default one without an engine), with fresh device
// lists and no error; when it is already open, its edits stay as they are.
void open_sound_window(App& app);

// Channel counts of the routing being edited, as the channel choices offer them.
struct SoundChannels {
    std::size_t master = 2;     // the master device's (2 when unknown)
    std::size_t headphones = 0; // 0 without headphones
    std::size_t input = 0;      // 0 without input
};
SoundChannels sound_channels(const AudioWindowState& state, const std::optional<engine::Engine>& engine);

// "Appliquer": the engine takes the edited routing, which is then saved. On an error the error is
// kept in `state` and the engine goes back to the saved routing (the default one when none is
// saved). Return: whether the routing was applied. Nothing without an engine. Reopens the devices:
// may take a moment.
bool apply_sound_routing(App& app, AudioWindowState& state);

// The window, once per frame while App::audio_window_state is present: draws it, then applies the
// edited routing (saved when the engine takes it; else the error is shown and the engine goes back
// to the saved routing), refreshes the device lists, or drops the edits when it was closed. Main
// thread, inside a frame; applying reopens the devices and may take a moment.
void sound_window(App& app);

}  // namespace app
