#pragma once
// The graphic EQs as kept in the settings file: keys `egaliseur_a` and `egaliseur_b`, each "1" or
// "0" (switched on or off), a semicolon, then the sixteen band gains in dB with one decimal,
// joined by commas, e.g. "1;6.0,5.0,4.0,…". Read at start-up and after a configuration import
// (App::load_geq_settings); written by the frame once the pointer is released or a MIDI knob
// rests (geq_save), and at the end (geq_flush).

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/window/context.h"

namespace app {

// The stored text of a graphic EQ.
std::string geq_setting(bool on, const std::array<float, 16>& gains);

// Reads a stored text into a graphic EQ. The flag is the text before the first semicolon (all of
// it without one): off only when exactly "0". The gains are the comma-separated pieces between the
// first and the second semicolon (empty without a semicolon, which still makes one empty piece):
// each of the first sixteen sets its band, held within ±12 dB; a
// piece that is not a number, or is NaN, sets 0 dB; pieces past the sixteenth are ignored and bands
// without a piece keep their gain.
void read_geq_setting(std::string_view value, bool& on, std::array<float, 16>& gains);

// A MIDI knob turning a band is written once it has rested this long, and at least this often while
// it goes on turning.
inline constexpr std::chrono::milliseconds GEQ_KNOB_REST{1000};
inline constexpr std::chrono::milliseconds GEQ_KNOB_LONGEST{5000};

// Frame step: unless a pointer button is held down (a drag across the bands writes once, at its
// release), writes the graphic EQ of each deck marked as changed, A first, into the settings and
// clears the mark; a deck a MIDI knob changed waits until the knob has rested GEQ_KNOB_REST, or
// GEQ_KNOB_LONGEST after its first change not yet written, and a frame is asked for then. `now`:
// the frame's time. Main thread, inside a frame.
void geq_save(App& app, platform::Context& context, std::chrono::steady_clock::time_point now);

// Writes the graphic EQ of each deck marked as changed into the settings at once, whatever the
// pointer or a knob does: before the end. Main thread.
void geq_flush(App& app);

}  // namespace app
