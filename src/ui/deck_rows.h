#pragma once
// The lower rows of the deck controls: beat loops and the manual loop, the pitch slider, pitch reset,
// glide, key lock, range and nudge, the beat grid and the hot-cue pads. Main thread, inside a frame.

#include <array>
#include <cstddef>

namespace app {

class App;
struct RowWidths;

// Seconds offered for the gradual return to normal speed.
inline constexpr std::array<float, 5> GLIDE_SECONDS = {1, 2, 4, 8, 16};
// Frames a loop must keep: halving a shorter one leaves it, and a manual loop needs more.
inline constexpr double LOOP_MIN_FRAMES = 64;
// Speed offset while a nudge button is held.
inline constexpr double BUTTON_NUDGE = 0.04;
// How far the grid buttons move the first beat, seconds.
inline constexpr double GRID_STEP = 0.005;
// The tempo field's range; a typed tempo below the first is not taken.
inline constexpr double TEMPO_MIN = 40;
inline constexpr double TEMPO_MAX = 250;

// Row heights and label boxes.
inline constexpr float ROW_LABEL_SIZE = 11;
inline constexpr float SMALL_BUTTON_HEIGHT = 22;

// Rows 3 (beat loops, halving, doubling) and 4 (IN, OUT, loop exit), sized from `widths`.
void loop_rows(App& app, std::size_t deck, const RowWidths& widths);
// Rows 5 (pitch slider), 6 (pitch reset, glide, key lock, range, nudge), 7 (beat grid) and 8 (hot
// cues), each as wide as the available width.
void pitch_grid_cue_rows(App& app, std::size_t deck);

// `seconds` brought within one beat of `bpm`: into [0, 60 / bpm). Pre: bpm > 0.
double grid_wrap(double seconds, double bpm);

}  // namespace app
