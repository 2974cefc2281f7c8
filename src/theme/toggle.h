#pragma once
// Buttons that show an on/off state; the caller flips its own flag on a click.
//
// The part of a label after "##" only identifies the widget and is not drawn. A label whose text
// changes (a clock, a count, a stored time) identifies its widget by "###" and what follows alone, so
// that a click pressed on one text and released on the next still counts. Main thread, inside a
// frame.

#include <string_view>

#include "theme/response.h"

namespace theme {

inline constexpr float TOGGLE_HEIGHT = 28;
// Icon numbers of icon_toggle.
enum Icon : int {
    ICON_PLAY = 0,
    ICON_PAUSE = 1,
    ICON_REVERSE = 2,
    ICON_SLOWER = 3,
    ICON_FASTER = 4,
    ICON_GLIDE = 5,
    ICON_PREVIOUS = 6,
    ICON_NEXT = 7,
    ICON_STOP = 8,
    ICON_RECORD = 9,
    ICON_PING_PONG = 10,
};

// A text button exactly `width` × 28: ACCENT fill with a HOT outline and white text when `selected`,
// else PANEL fill, BORDER outline and TEXT.
Response toggle(bool selected, std::string_view text, float width);

// A button of `size` showing icon `icon` (0..10; any other number draws no icon) and `label` (13
// points, may be empty) centred together. Lit (ACCENT fill, white ink) when `selected` or while the
// pointer is held down on it.
Response icon_toggle(bool selected, int icon, std::string_view label, ImVec2 size);

}  // namespace theme
