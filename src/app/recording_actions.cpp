// The record button and the recordings folder: starts a recording of the master into the
// recordings folder, or stops the running one and reports the file. Main thread.

#include <fmt/format.h>
#include <system_error>

#include "app/app.h"
#include "app/rec_dir.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "platform/text/utf8.h"
#include "recorder/naming.h"

namespace app {

std::filesystem::path rec_dir() {
    if (const auto saved = config::settings_read(config::KEY_DOSSIER_ENREGISTREMENTS)) {
        const std::filesystem::path folder(*saved);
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

}  // namespace

std::expected<std::filesystem::path, std::string> App::stop_recording() {
    recorder::Recording running = std::move(*recording);
    recording.reset();
    send(engine::Cmd::DetachRecorder{});
    // Blocks until the writer has drained the ring and finished the file.
    return std::move(running).finish();
}

void App::rec_toggle() {
    if (recording) {
        auto finished = stop_recording();
        if (finished) {
            rec_message = RecMessage{fmt::format("Enregistré : {}", file_name_text(*finished)), *finished};
        } else {
            rec_message = RecMessage{fmt::format("Enregistrement : {}", finished.error()), std::nullopt};
        }
        return;
    }
    if (!engine) return;  // no sound device: the button does nothing
    auto started = recorder::Recording::start(rec_dir(), rec_format, engine->rate);
    if (!started) {
        rec_message = RecMessage{fmt::format("Enregistrement impossible : {}", started.error()), std::nullopt};
        return;
    }
    send(engine::Cmd::AttachRecorder{std::move(started->producer), std::move(started->dropped)});
    recording = std::move(started->recording);
    rec_message.reset();
}

}  // namespace app
