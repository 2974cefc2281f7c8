#pragma once
// The graphic EQs as kept in the settings file: keys `egaliseur_a` and `egaliseur_b`, each "1" or
// "0" (switched on or off), a semicolon, then the sixteen band gains in dB with one decimal,
// joined by commas, e.g. "1;6.0,5.0,4.0,…". Read at start-up and after a configuration import
// (App::load_geq_settings); written by the frame once the pointer is released (geq_save).

#include <array>
#include <string>
#include <string_view>

#include "app/app.h"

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

// Frame step: unless a pointer button is held down (a drag across the bands writes once, at its
// release), writes the graphic EQ of each deck marked as changed, A first, and clears the mark.
// Main thread, inside a frame.
void geq_save(App& app);

}  // namespace app
