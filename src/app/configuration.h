#pragma once
// Configuration files from the CONFIG menu: the whole set-up (the settings file and the MIDI map)
// saved to a file the user names, or opened from one in place of the current set-up, which is then
// applied without a restart (App::apply_settings). The menu itself is App::config_menu. Main
// thread, inside a frame.

#include <filesystem>

#include "app/app.h"
#include "platform/window/context.h"

namespace app {

// What the file dialogs offer for configuration files.
inline constexpr const char* CONFIG_FILTER_NAME = "Configuration Quenzo";
inline constexpr const char* CONFIG_SUGGESTED_NAME = "Ma configuration.quenzo";

// Hands the configuration text of the settings and the MIDI map over to be written to `path`
// (App::exports), replacing a file there whole or not at all (a full disk leaves it as it was),
// and returns at once: the status line says the write goes on, then, once it has ended, the path
// written or why it was not, in French (exports_done). Nothing is written while the settings file
// or midi.tsv could not be read at start-up: the set-up in use is not the DJ's whole one.
void save_configuration(App& app, const std::filesystem::path& path);

// Reads the configuration at `path`; when it is one, the settings are replaced by its settings
// part (saved to the settings file) and re-applied, then the MIDI map by its MIDI part (saved to
// midi.tsv), and the status line tells how many MIDI commands were kept, and which of the two files
// could not be read at start-up and so keeps none of it. A file that cannot be read, is not UTF-8
// text or is not a configuration changes nothing, and the status line says why.
void open_configuration(App& app, const std::filesystem::path& path, platform::Context& context);

}  // namespace app
