#pragma once
// The screenshot tool's named states: each is a window size and a list of steps that bring a fresh
// App into the state to picture. A step acts once, then the tool runs frames until the step says it
// is done; after the last step the window is saved as OUTDIR/<name>.png.
//
// To picture a new state, add a row to the table in states.cpp, built from the steps below.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "library/track_drag.h"
#include "media.h"
#include "platform/window/context.h"

namespace shots {

// What a step works with: the App of the state being built and the tool's pointer.
struct Session {
    app::App& app;
    platform::Context& context;
    const Media& media;
    double step_seconds = 0;  // since the current step began

    // The pointer, as the window's input: moved, pressed and released by events the window receives.
    void move_to(ImVec2 pos);
    void press();
    void release();
    void press_secondary();
    void release_secondary();
    // A library track dragged from the pointer (with the primary button held) until `drag` is
    // cleared; dropping it is releasing the button over a deck.
    std::optional<library::TrackDrag> drag;
};

struct Step {
    std::function<void(Session&)> act;             // once, when the step begins
    std::function<bool(Session&)> done = nullptr;  // each frame until true; absent: at once
};

struct State {
    std::string name;
    ImVec2 window{1600, 940};
    std::vector<Step> steps;
};

// The table of states, in the order they are pictured.
const std::vector<State>& states();

// ---- steps ----

// Installs the generated library, first changed by `adjust` when given, as a library result does.
Step open_library(std::function<void(library::Library&)> adjust = {});
// Loads generated track `track` of the library onto `deck` and waits for its analysis.
Step load(std::size_t deck, std::size_t track);
// Plays `deck` (its track must be loaded) and waits until the engine says it plays.
Step play(std::size_t deck);
// Any change to the App; done at once.
Step change(std::function<void(app::App&)> act);
// Lets `seconds` pass (meters move, the engine renders).
Step wait(double seconds);
// Presses the pointer on the top bar, drags library track `track` and holds it over the middle of
// `deck`'s column.
Step drag_over_deck(std::size_t track, std::size_t deck);
// A secondary click on deck `deck`'s cover square, which opens its MIDI menu.
Step secondary_click_cover(std::size_t deck);
// Moves the pointer onto the text `text` drawn in the window `window`, presses and releases there.
std::vector<Step> click_text(const char* window, std::string text);
// Starts simple playback of the library tracks `items` with a fade of `fade_secs`, and waits until
// the first one plays and the next one waits on the other deck.
Step play_list(std::string name, std::vector<std::size_t> items, float fade_secs);
// Moves the list's deck to `seconds` before the end of its track and waits until the crossfade
// to the next track has run for `into` seconds.
Step crossfade(double seconds, double into);

}  // namespace shots
