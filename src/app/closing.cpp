// The close of the window: held back while a recording's file is finished or a file of the DJ's is
// still being written, saying meanwhile what it waits for, and given up when one of those writes
// failed; and the outcomes of those writes, said in the status.

#include "app/closing.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/frame_steps.h"
#include "app/geq_settings.h"
#include "platform/text/utf8.h"

namespace app {

bool App::may_close() {
    close_asked = true;
    if (recording) stop_recording();
    recording_ended(*this);
    // A knob's last turn, not yet written for want of rest, goes now.
    geq_flush(*this);
    if (finishing || !memory_saver.idle() || !settings.idle() || !midi.saved() || !exports.idle()) return false;
    // Everything has ended. A write that failed meanwhile, even in the last moment, is said, and
    // the window stays for the DJ to read it rather than close over it.
    memory_save_failed(*this);
    file_write_failures(*this);
    exports_done(*this);
    if (close_failures.empty()) return true;
    status = fmt::format("Fermeture annulée — {} — fermer à nouveau pour quitter quand même",
                         fmt::join(close_failures, " ; "));
    close_failures.clear();
    close_asked = false;
    close_given_up_now = true;
    return false;
}

bool App::close_given_up() {
    return std::exchange(close_given_up_now, false);
}

void say_write_failure(App& app, std::string text) {
    if (app.close_asked) app.close_failures.push_back(text);
    app.status = std::move(text);
}

std::optional<std::string> close_wait_text(const App& app) {
    if (!app.close_asked) return std::nullopt;
    std::vector<const char*> waits;
    if (app.finishing) waits.push_back("finalisation de l'enregistrement");
    if (!app.memory_saver.idle()) waits.push_back("écriture des analyses");
    if (!app.settings.idle()) waits.push_back("écriture des réglages");
    if (!app.midi.saved()) waits.push_back("écriture du mapping MIDI");
    for (const Export what : app.exports.pending()) {
        const char* wait = what == Export::Configuration ? "écriture de la configuration" : "écriture du fichier de mapping";
        if (std::find(waits.begin(), waits.end(), wait) == waits.end()) waits.push_back(wait);
    }
    if (waits.empty()) return std::nullopt;
    return fmt::format("Fermeture en attente : {}…", fmt::join(waits, ", "));
}

void file_write_failures(App& app) {
    if (auto failure = app.settings.take_failure()) {
        say_write_failure(app, fmt::format("reglages.txt non enregistré : {}", *failure));
    }
    if (auto failure = app.midi.take_save_failure()) {
        say_write_failure(app, fmt::format("midi.tsv non enregistré : {}", *failure));
    }
}

void exports_done(App& app) {
    for (auto& done : app.exports.take_done()) {
        const std::string path = platform::utf8_lossy(done.path.native());
        const bool configuration = done.what == Export::Configuration;
        if (done.written) {
            app.status = configuration ? fmt::format("Configuration enregistrée : {}", path)
                                       : fmt::format("Mapping MIDI enregistré : {}", path);
        } else {
            say_write_failure(app, configuration ? fmt::format("Configuration non enregistrée : {}", done.written.error())
                                                 : fmt::format("Mapping non enregistré : {}", done.written.error()));
        }
    }
}

}  // namespace app
