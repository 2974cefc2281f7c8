#pragma once
// What a close waits for, said in the window while it is held back, and the outcomes of the writes
// of the DJ's files, said in the status. Main thread.

#include <optional>
#include <string>

#include "app/app.h"

namespace app {

// While a close is held back (App::close_asked): what it waits for, in French, e.g. "Fermeture en
// attente : finalisation de l'enregistrement, écriture des réglages…"; absent otherwise, and when
// nothing is left to wait for.
std::optional<std::string> close_wait_text(const App& app);

// Frame step: a failed write of the settings file or of midi.tsv is said once in the status line
// ("reglages.txt non enregistré : disque plein"), as the next failure after a success is.
void file_write_failures(App& app);

// Frame step: each configuration or mapping file saved from the menus whose write has ended is
// said in the status, in the order saved: "Configuration enregistrée : {path}" or "Configuration
// non enregistrée : {why}", "Mapping MIDI enregistré : {path}" or "Mapping non enregistré : {why}".
void exports_done(App& app);

// Says a failed write in the status; while a close is asked, the close also keeps it, to be said
// again when it is given up (App::may_close).
void say_write_failure(App& app, std::string text);

}  // namespace app
