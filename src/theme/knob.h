#pragma once
// The rotary knob: 46 × 58 points, dragged vertically, double-clicked back to its default.
//
// As everywhere in the toolkit, the part of `label` after "##" only identifies the widget and is not
// drawn ("1 T##delay"). Main thread, inside a frame.

#include <functional>
#include <string>
#include <string_view>

#include "theme/response.h"

namespace theme {

inline constexpr float KNOB_WIDTH = 46;
inline constexpr float KNOB_HEIGHT = 58;
// Pointer travel (points) that sweeps the whole range.
inline constexpr float KNOB_DRAG_RANGE = 160;

// Turns the value into the first part of the knob's hover text.
using KnobText = std::function<std::string(float value)>;

// Edits `value` within [minimum, maximum]: each frame of a drag moves it by the frame's vertical
// pointer movement (up raises it); a double click sets `fallback`. Shows "<text> — double-clic :
// valeur par défaut" while hovered. Pre: minimum < maximum.
Response knob_with(float& value, std::string_view label, float minimum, float maximum, float fallback,
                   const KnobText& text);

// knob_with with the hover text "<label> : <value, one decimal> dB" (the equaliser knobs).
Response knob(float& value, std::string_view label, float minimum, float maximum, float fallback);

}  // namespace theme
