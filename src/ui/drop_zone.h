#pragma once
// The look of a deck's drop zone while a library track is dragged over it.

#include <imgui.h>

namespace app {

// Alpha of the ACCENT fill over the deck: faint over a playing deck, which refuses the load.
inline constexpr unsigned DROP_FILL_ALPHA = 50;
inline constexpr unsigned DROP_FILL_ALPHA_PLAYING = 20;
inline constexpr float DROP_OUTLINE = 2;
inline constexpr float DROP_TEXT_SIZE = 16;

}  // namespace app
