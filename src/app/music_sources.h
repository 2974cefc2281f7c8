#pragma once
// Where the music comes from: the source opened at start-up, the folder scans and library files
// opened from the toolbar, a configuration import or a drop on the window, and the frame steps that
// install a loaded library and open dropped sources. Main thread only.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/app.h"
#include "platform/window/context.h"

namespace app {

// The status shown when no music source is found at start-up.
inline constexpr const char* NO_SOURCE_HINT =
    "Choisis ta musique : « Ouvrir l'XML… » (iTunes / Musique) ou « Scanner un dossier… ».";

// The first that exists wins: the command-line argument (any kind of file system entry), else the
// saved source (already known to exist), else the first existing default location. Absent when
// none does. A relative argument is chosen as a full path.
std::optional<std::filesystem::path> choose_source(const std::optional<std::filesystem::path>& argument,
                                                   const std::optional<std::filesystem::path>& saved,
                                                   std::span<const std::filesystem::path> defaults);

// The status shown at start-up when a command-line path was given that does not exist (the one
// choose_source passes over); absent otherwise.
std::optional<std::string> missing_argument_note(const std::optional<std::filesystem::path>& argument);

// The folder the music comes from: the scanned folder, or the one holding the library file; absent
// without a library.
std::optional<std::filesystem::path> music_folder(const App& app);

// Frame step: installs the library (or shows the error) that the current loader sent, if it has
// arrived. A new library resets the selection and the shown playlist, re-links each deck's track,
// and the items of a running simple playback, to the new track list by path (simple playback ends
// when the file it plays is not in the new library), and raises App::library_generation, so that a
// track drag begun on the old library is refused.
void library_result(App& app);

// Frame step: the first item dropped on the window in this frame that is a folder (links
// followed) or a file with the extension "xml" (any case) is opened as a source; the other dropped
// items are ignored.
void dropped_files(App& app, const platform::Context& context);

}  // namespace app
