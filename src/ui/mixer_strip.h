#pragma once
// Sizes and ranges of the mixer column.

#include <imgui.h>

namespace app {

inline constexpr float PFL_WIDTH = 72;  // "CASQUE" and "ENTRÉE" toggles
inline constexpr float EQ_MIN_DB = -26;
inline constexpr float EQ_MAX_DB = 6;
inline constexpr float FADER_WIDTH = 20;
inline constexpr float FADER_LENGTH = 120;      // channel fader and its meter
inline constexpr float CROSSFADER_MARGIN = 16;  // the crossfader leaves this much of the width
inline constexpr float MASTER_MARGIN = 30;      // the master slider leaves this much of the width
inline constexpr float MASTER_MAX = 1.2f;
inline const ImVec2 JUMP_BUTTON{30, 22};  // "A", "½", "B"
inline constexpr float INPUT_MIN_DB = -30;
inline constexpr float INPUT_MAX_DB = 18;
inline constexpr float MIN_INPUT_GAIN = 0.0001f;  // shown as -80 dB
inline constexpr float INPUT_METER_HEIGHT = 52;
inline constexpr float SMALL_LABEL = 10;  // "A  ‹  CROSSFADER  ›  B", "MASTER", "CASQUE"
inline constexpr float HINT_SIZE = 9;
inline constexpr float BLOCK_GAP = 6;
inline constexpr float SEPARATOR_GAP = 4;
inline constexpr const char* SET_IN_SOUND = "à régler dans SON…";

}  // namespace app
