// The close of the window: held back while a recording's file is finished or a file of the DJ's is
// still being written, saying meanwhile what it waits for; and the failed writes of those files.

#include "app/closing.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/frame_steps.h"
#include "app/geq_settings.h"

namespace app {

bool App::may_close() {
    close_asked = true;
    if (recording) stop_recording();
    recording_ended(*this);
    // A knob's last turn, not yet written for want of rest, goes now.
    geq_flush(*this);
    return !finishing && memory_saver.idle() && settings.idle() && midi.saved();
}

std::optional<std::string> close_wait_text(const App& app) {
    if (!app.close_asked) return std::nullopt;
    std::vector<const char*> waits;
    if (app.finishing) waits.push_back("finalisation de l'enregistrement");
    if (!app.memory_saver.idle()) waits.push_back("écriture des analyses");
    if (!app.settings.idle()) waits.push_back("écriture des réglages");
    if (!app.midi.saved()) waits.push_back("écriture du mapping MIDI");
    if (waits.empty()) return std::nullopt;
    return fmt::format("Fermeture en attente : {}…", fmt::join(waits, ", "));
}

void file_write_failures(App& app) {
    if (auto failure = app.settings.take_failure()) {
        app.status = fmt::format("reglages.txt non enregistré : {}", *failure);
    }
    if (auto failure = app.midi.take_save_failure()) {
        app.status = fmt::format("midi.tsv non enregistré : {}", *failure);
    }
}

}  // namespace app
