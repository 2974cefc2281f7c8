#pragma once
// The crossfade-length choice of simple playback.

#include <string>

namespace app {

inline constexpr float FADE_COMBO_WIDTH = 86;
// The lengths offered, in seconds (0 = cut).
inline constexpr float FADE_CHOICES[] = {0, 3, 6, 10};

// Text of a crossfade length: "Enchaîné" for 0, else "Fondu {} s" with the length in its shortest
// decimal form ("Fondu 3 s", "Fondu 3.5 s").
std::string fade_text(float secs);

// A combo box "fondu", 86 wide, showing fade_text(secs); picking an entry writes its length into
// `secs`. A length that is none of the choices is shown as it is, with no entry selected. Main
// thread, inside a frame.
void fade_combo(float& secs);

}  // namespace app
