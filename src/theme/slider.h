#pragma once
// The slider of the interface: a rail, filled from its start up to a round handle.
//
// The part of `id` after "##" only identifies the widget; a slider draws no text. Main thread,
// inside a frame.

#include <string_view>

#include "theme/response.h"

namespace theme {

enum class Axis { Horizontal, Vertical };

// Thickness of the rail, points.
inline constexpr float SLIDER_RAIL = 6;

// Edits `value` within [minimum, maximum] over a `size` area: a primary press on the area moves the
// value under the pointer, dragging follows it. Horizontal sliders grow to the right, vertical ones
// upwards. The rail is EXTREME with a BORDER outline; the part between the minimum and the handle is
// filled DARK; the handle is a disc in the widget's state fill (PANEL, DARKER hovered, DARK held) with
// a TEXT outline (white while hovered or held). `changed` is set in the frames that move the value;
// the response is `drag_only` (a press moves the value: the slider takes no clicks).
// Pre: minimum < maximum.
Response slider(std::string_view id, float& value, float minimum, float maximum, ImVec2 size, Axis axis);

}  // namespace theme
