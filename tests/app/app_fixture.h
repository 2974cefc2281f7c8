#pragma once
// Helpers for application tests: frames of App::ui without a window, an engine whose commands the
// test reads instead of a render, and decks with analysed tracks.

#include <cmath>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/closing.h"
#include "config/settings.h"
#include "midi/midi.h"
#include "engine/engine.h"
#include "platform/channels/channel.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "theme/headless_ui.h"

namespace app_test {

// The App's settings and MIDI map read from the settings folder of the test's HOME, as App::create
// reads them (no MIDI system).
inline void open_kept_files(app::App& app) {
    app.settings = config::Settings::open(config::settings_path());
    app.midi = midi::Midi::open({}, midi::midi_file(), platform::MidiApi::None);
}

// Waits until every change of the App's settings and MIDI map is on the disk, and every file saved
// from the menus is written.
inline void wait_written(const app::App& app) {
    app.settings.wait_idle();
    app.midi.wait_saved();
    app.exports.wait_idle();
}

// Waits until the configuration and mapping files saved from the menus are written, then says
// their outcomes in the status as the next frame would.
inline void exports_written(app::App& app) {
    app.exports.wait_idle();
    app::exports_done(app);
}

// Runs App::ui frames headless over a 1600 × 940 window.
class Frames {
public:
    Frames() { ImGui::GetIO().DisplaySize = ImVec2(1600, 940); }

    // One frame: the keys pressed, App::ui, then `after` (more widgets drawn in the same frame).
    void frame(app::App& app, bool q = false, bool p = false, const std::function<void()>& after = {}) {
        context.begin_frame({}, q, p);
        ImGui::NewFrame();
        app.ui(context);
        if (after) after();
        ImGui::Render();
    }

    platform::MemoryTextures* textures = new platform::MemoryTextures();
    platform::Context context{std::unique_ptr<platform::TextureStore>(textures)};

private:
    test::HeadlessUi ui_;
};

// An engine with no device whose commands go to `sent` instead of the render; the test sets the
// published deck state itself.
struct SpyEngine {
    engine::Engine engine;
    platform::Receiver<engine::Cmd> sent;
};

inline SpyEngine spy_engine() {
    SpyEngine spy{engine::Engine::create(), {}};
    auto [tx, rx] = platform::channel<engine::Cmd>();
    spy.engine.commands = std::move(tx);
    spy.sent = std::move(rx);
    return spy;
}

// Every command sent since the last call.
inline std::vector<engine::Cmd> drain(platform::Receiver<engine::Cmd>& sent) {
    std::vector<engine::Cmd> out;
    while (auto cmd = sent.try_recv()) out.push_back(std::move(*cmd));
    return out;
}

// The commands of kind T among `cmds`, in order.
template <typename T>
std::vector<T> only(const std::vector<engine::Cmd>& cmds) {
    std::vector<T> out;
    for (const auto& cmd : cmds) {
        if (const T* kind = std::get_if<T>(&cmd.kind)) out.push_back(*kind);
    }
    return out;
}

// An analysed track of `seconds` of silence at 44100 Hz.
inline app::LoadedTrack track(std::optional<double> bpm, double offset = 0, double seconds = 60) {
    auto audio = std::make_shared<analysis::TrackAudio>();
    audio->frames = static_cast<std::size_t>(seconds * 44100);
    audio->samples.assign(audio->frames * 2, 0.0f);
    app::LoadedTrack loaded;
    loaded.bpm = bpm;
    loaded.offset = offset;
    loaded.audio = std::move(audio);
    return loaded;
}

// Gives a started engine to the App as start-up does: the analysis results' channel, then the
// crossfader, the master and both deck volumes sent.
inline void take_engine(app::App& app, engine::Engine engine) {
    app.engine.emplace(std::move(engine));
    auto [tx, rx] = platform::channel<app::AnalysisResult>();
    app.analysis_tx = std::move(tx);
    app.analysis_rx = std::move(rx);
    app.send(engine::Cmd::Crossfader{app.crossfader});
    app.send(engine::Cmd::Master{app.master});
    for (std::size_t d = 0; d < app.decks.size(); ++d) app.send(engine::Cmd::Volume{d, app.decks[d].volume});
}

// Starts the engine on the default sound devices and gives it to the App (take_engine). Return:
// the engine's error text when it does not start.
inline std::expected<void, std::string> start_on_devices(app::App& app) {
    auto started = engine::Engine::start({});
    if (!started) return std::unexpected(started.error());
    take_engine(app, std::move(*started));
    return {};
}

// The render's side: the deck plays or not, and every Play and Load sent for it so far was applied.
inline void set_playing(engine::Engine& engine, std::size_t deck, bool playing) {
    (*engine.decks)[deck].playing.store(playing);
    (*engine.decks)[deck].plays.store(engine.play_asked[deck].sent);
}

// Whether the render says deck `deck` plays: its published state, which follows the commands a
// block or more late (App::deck_playing tells what the commands sent so far make of it).
inline bool rendered_playing(const app::App& app, std::size_t deck) {
    return app.engine && (*app.engine->decks)[deck].is_playing();
}

inline void set_rate(engine::Engine& engine, std::size_t deck, double rate) {
    (*engine.decks)[deck].rate.store(std::bit_cast<std::uint64_t>(rate));
}

// The render's side: the deck stands at `frames`, and every Load and Seek sent for it so far was
// applied.
inline void set_position(engine::Engine& engine, std::size_t deck, double frames) {
    (*engine.decks)[deck].pos.store(std::bit_cast<std::uint64_t>(frames));
    (*engine.decks)[deck].moves.store(engine.position_asked[deck].sent);
}

}  // namespace app_test
