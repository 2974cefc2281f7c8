#pragma once
// Sizes and texts of the recorder's group in the top bar, and the record button's clock.

#include <string>

namespace app {

inline constexpr float REC_BUTTON_WIDTH = 86;
inline constexpr float TOOL_HEIGHT = 28;
inline constexpr float TOOL_BUTTON_WIDTH = 64;  // MIDI and SON…; LEARN at least
inline constexpr float FORMAT_COMBO_WIDTH = 118;
inline constexpr float FOLDER_TEXT_SIZE = 11;
inline constexpr const char* REC_IDLE_TIP = "Enregistrer le mix (dossier Musique › Quenzo)";
inline constexpr const char* REC_STOP_TIP = "Arrêter l'enregistrement";
inline constexpr const char* MIDI_TIP = "Contrôleur MIDI : toutes les commandes";
inline constexpr const char* LEARN_TIP =
    "Mode apprentissage MIDI : clique une commande, puis bouge le bouton du contrôleur";
inline constexpr const char* SOUND_TIP = "Réglages son : sortie, casque, entrée";
inline constexpr const char* CHANGE_FOLDER = "Changer de dossier…";
inline constexpr const char* OPEN_FOLDER = "Ouvrir le dossier";
inline constexpr const char* FOLDER_DIALOG_TITLE = "Dossier des enregistrements";

// The record button's text `seconds` into a recording: whole minutes (no upper bound), ":", the
// seconds on two digits; a negative time counts as 0.
std::string rec_clock(double seconds);

// Whether the record button is lit `seconds` into a recording: for the first 0.6 s of every
// second, so that it blinks in step with the clock.
bool rec_lit(double seconds);

}  // namespace app
