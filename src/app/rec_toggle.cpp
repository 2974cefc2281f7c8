// The record button: starts a recording of the master into the recordings folder, or stops the
// running one and reports the file.

#include <fmt/format.h>

#include "app/app.h"
#include "app/rec_dir.h"
#include "platform/utf8.h"

namespace app {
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
