#pragma once
// Sizes and texts of simple playback's queue bar in the library browser.

namespace app {

inline constexpr float QUEUE_MARGIN = 6;          // inside the 1-point stroke
inline constexpr float QUEUE_ROUNDING = 2;
inline constexpr float QUEUE_BUTTON_WIDTH = 34;
inline constexpr float QUEUE_BUTTON_HEIGHT = 24;
inline constexpr float LIST_BUTTON_HEIGHT = 26;
inline constexpr float LIST_BUTTON_ROOM = 110;     // left beside the "Lire la liste" button
inline constexpr float LIST_BUTTON_MIN_WIDTH = 80;
inline constexpr float QUEUE_NAME_SIZE = 11;
inline constexpr const char* QUEUE_TITLE = "Lecture simple";
inline constexpr const char* PREV_TIP = "Morceau précédent (ou début du morceau)";
inline constexpr const char* NEXT_TIP = "Morceau suivant";
inline constexpr const char* STOP_TIP = "Arrêter la lecture simple";
inline constexpr const char* PLAY_LIST_TIP =
    "Lecture simple : la playlist, ou les résultats de la recherche, à partir du morceau choisi";

}  // namespace app
