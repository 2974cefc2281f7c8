// What the status line says when a file the program keeps for the DJ (the settings, the analysis
// memory, the MIDI map) is there but could not be read: nothing of this session is saved over it.
#pragma once

namespace app {

inline constexpr const char* SETTINGS_UNREADABLE =
    "reglages.txt illisible : les réglages de cette séance ne seront pas enregistrés";
inline constexpr const char* MEMORY_UNREADABLE =
    "analyses.tsv illisible : les analyses de cette séance ne seront pas enregistrées";
inline constexpr const char* MIDI_UNREADABLE =
    "midi.tsv illisible : le mapping MIDI de cette séance ne sera pas enregistré";

}  // namespace app
