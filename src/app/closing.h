#pragma once
// What a close waits for, said in the window while it is held back, and the writes of the DJ's
// files that failed, said in the status. Main thread.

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

}  // namespace app
