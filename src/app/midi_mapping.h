#pragma once
// Mapping files: the MIDI map saved to a file the user chose, to share a controller's set-up or
// keep several, and a mapping file opened in place of the map. Their text is midi.tsv's. The menu
// buttons that ask for the file are App::midi_file_buttons. Main thread, inside a frame.

#include <filesystem>
#include <string>

#include "app/app.h"

namespace app {

// What the file dialogs offer for mapping files.
inline constexpr const char* MAPPING_FILTER_NAME = "Mapping MIDI Quenzo";
inline constexpr const char* MAPPING_EXTENSION = "quenzo-midi";

// The file name a save dialog proposes: the first connected controller's name, else
// "Mon contrôleur" (also for a port whose name could not be read), with the mapping extension.
std::string mapping_file_name(const midi::Midi& midi);

// Hands the map's text over to be written to `path` (App::exports) through a temporary file beside
// it (the folder is not made), so a failed write leaves an existing file whole, and returns at
// once: the status line says the write goes on, then, once it has ended, the path written or why
// not (exports_done).
void save_mapping(App& app, const std::filesystem::path& path);

// Replaces the whole map by the bindings `path` holds (the lamps are all sent again and midi.tsv
// is rewritten), and tells on the status line how many were kept. A file that cannot be read, or
// is not UTF-8 text, leaves the map as it was and the status line says why.
void open_mapping(App& app, const std::filesystem::path& path);

}  // namespace app
