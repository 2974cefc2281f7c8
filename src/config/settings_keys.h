#pragma once
// Keys of the settings file, as stored.

#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view KEY_SON_SORTIE = "son_sortie";
inline constexpr std::string_view KEY_SON_PAIRE = "son_paire";
inline constexpr std::string_view KEY_CASQUE = "casque";
inline constexpr std::string_view KEY_CASQUE_PAIRE = "casque_paire";
inline constexpr std::string_view KEY_ENTREE = "entree";
inline constexpr std::string_view KEY_ENTREE_CANAL = "entree_canal";
inline constexpr std::string_view KEY_ENTREE_STEREO = "entree_stereo";
inline constexpr std::string_view KEY_SOURCE = "source";
inline constexpr std::string_view KEY_DOSSIER = "dossier";
inline constexpr std::string_view KEY_XML = "xml";
inline constexpr std::string_view KEY_DOSSIER_ENREGISTREMENTS = "dossier_enregistrements";
inline constexpr std::string_view KEY_MIDI_PITCH = "midi_pitch";
inline constexpr std::string_view KEY_ENREGISTREMENT = "enregistrement";
inline constexpr std::string_view KEY_FONDU = "fondu";

// The graphic-EQ key of a deck: "egaliseur_" and the deck letter in lower case ('A' -> egaliseur_a).
inline std::string geq_key(char deck_letter) {
    char letter = (deck_letter >= 'A' && deck_letter <= 'Z') ? char(deck_letter - 'A' + 'a') : deck_letter;
    return std::string("egaliseur_") + letter;
}

}  // namespace config
