#pragma once
// The centre of the window: deck A, the mixer and deck B side by side.

#include "app/app.h"
#include "platform/window/context.h"

namespace app {

inline constexpr const char* DECKS_AREA = "platines";
inline constexpr float MIXER_COLUMN_WIDTH = 220;
inline constexpr float DECK_COLUMN_MIN_WIDTH = 250;
// The columns' frames: stroke, inner margin.
inline constexpr float COLUMN_STROKE = 1;
inline constexpr float COLUMN_MARGIN = 8;
// Space between a deck's header, waveform and controls.
inline constexpr float DECK_GAP = 4;
inline constexpr float WAVEFORM_HEIGHT = 110;

// Width of each deck column for `available` points of width and `spacing` between columns: what the
// mixer leaves, halved, but never under DECK_COLUMN_MIN_WIDTH.
float deck_column_width(float available, float spacing);

// A scroll area "platines" filling the centre panel, holding one row of three framed columns: deck A,
// the mixer, deck B. Each deck column takes a dragged library track (App::drop_zone). When the
// window is too narrow for the row, the area scrolls sideways too, so deck B stays reachable. Main
// thread, inside the centre panel.
void centre(App& app, platform::Context& context);

}  // namespace app
