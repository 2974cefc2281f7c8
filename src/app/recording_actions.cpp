// The record button and the recordings folder: starts a recording of the master into the
// recordings folder, or stops the running one and reports the file. Main thread.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "app/app.h"
#include "app/frame_steps.h"
#include "app/rec_dir.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "platform/text/utf8.h"
#include "recorder/naming.h"

namespace app {

std::filesystem::path rec_dir(const config::Settings& settings) {
    if (const auto saved = settings.read_path(config::KEY_DOSSIER_ENREGISTREMENTS)) {
        const std::filesystem::path& folder = *saved;
        std::error_code error;
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) return folder;
    }
    return recorder::default_dir();
}

namespace {

// The file name as text, invalid sequences replaced; empty when the path has none.
std::string file_name_text(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.filename().string());
}

// "1 h 2 min 5 s", "2 min 13 s", "59 s": to the nearest second, larger units only when not 0.
std::string duration_text(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds)));
    const std::uint64_t h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    if (h > 0) return fmt::format("{} h {} min {} s", h, m, s);
    if (m > 0) return fmt::format("{} min {} s", m, s);
    return fmt::format("{} s", s);
}

// " · 9,5 s perdues": audio lost to a full ring, to the tenth of a second but never shown as 0;
// nothing when none was lost.
std::string lost_text(double seconds) {
    if (!(seconds > 0)) return {};
    const std::string tenths = fmt::format("{:.1f}", std::max(0.1, std::round(seconds * 10) / 10));
    return fmt::format(" · {},{} s perdues", tenths.substr(0, tenths.size() - 2), tenths.back());
}

}  // namespace

RecMessage rec_result_message(const std::expected<recorder::Kept, std::string>& finished) {
    if (!finished) return RecMessage{fmt::format("Enregistrement : {}", finished.error()), std::nullopt};
    // A file brought back from a folder that went away, or followed to where its folder was
    // moved, sits elsewhere: its whole path says where.
    const std::string where = finished->rescued || finished->moved ? platform::utf8_lossy(finished->path.string())
                                                                   : file_name_text(finished->path);
    const std::string lost = lost_text(finished->lost_seconds);
    if (const auto& stop = finished->stopped) {
        const std::string why = stop->cause == recorder::StopCause::DiskFull ? "disque plein" : stop->message;
        return RecMessage{fmt::format("Enregistrement arrêté ({}) : {} gardées dans {}{}", why,
                                      duration_text(stop->seconds), where, lost),
                          finished->path};
    }
    if (finished->rescued)
        return RecMessage{fmt::format("Enregistré : {} (le dossier avait disparu){}", where, lost), finished->path};
    if (finished->moved)
        return RecMessage{fmt::format("Enregistré : {} (déplacé pendant l'enregistrement){}", where, lost), finished->path};
    return RecMessage{fmt::format("Enregistré : {}{}", where, lost), finished->path};
}

RecMessage rec_finishing_message(const std::filesystem::path& path) {
    return RecMessage{fmt::format("Finalisation de l'enregistrement : {}…", file_name_text(path)), std::nullopt};
}

void App::stop_recording() {
    recorder::Recording running = std::move(*recording);
    recording.reset();
    send(engine::Cmd::DetachRecorder{});
    running.stop();
    if (running.ended(STOP_GRACE)) {
        rec_message = rec_result_message(std::move(running).finish());
        return;
    }
    rec_message = rec_finishing_message(running.path);
    finishing = std::move(running);
}

void recording_ended(App& app) {
    if (app.finishing && app.finishing->ended()) {
        app.rec_message = rec_result_message(std::move(*app.finishing).finish());
        app.finishing.reset();
    }
    // A writer that ended on its own (a full disk) ends the recording without a click.
    if (app.recording && app.recording->writer.valid() && app.recording->ended()) app.stop_recording();
}

void App::rec_toggle() {
    if (recording) {
        stop_recording();
        return;
    }
    if (finishing) return;  // the last file is still being finished: its report comes first
    if (!engine) return;  // no sound device: the button does nothing
    auto started = recorder::Recording::start(rec_dir(settings), rec_format, engine->rate, rec_copy);
    if (!started) {
        rec_message = RecMessage{fmt::format("Enregistrement impossible : {}", started.error()), std::nullopt};
        return;
    }
    send(engine::Cmd::AttachRecorder{std::move(started->producer), std::move(started->dropped)});
    recording = std::move(started->recording);
    rec_message.reset();
}

}  // namespace app
