// Start-up, everything between the window's creation and the first frame in a fixed order, and
// shutdown, which finishes a running recording before the engine goes.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.h"
#include "app/audio_config_settings.h"
#include "app/geq_settings.h"
#include "app/music_sources.h"
#include "app/pictures.h"
#include "app/start_settings.h"
#include "app/unreadable_files.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "config/source.h"
#include "library/default_locations.h"
#include "memory/memory.h"
#include "midi/midi.h"
#include "scan/cache.h"
#include "platform/image/svg_image.h"
#include "theme/style.h"

namespace app {

namespace {

// Side of the logo in pixels.
constexpr std::uint32_t LOGO_SIZE = 128;

// On a first start on a device of four channels or more, the headphones go to channels 3-4 of the
// master device; saved only when the engine accepts it, so a failure is tried again next start.
// A refused routing has stopped every stream: the engine goes back to the configuration it played.
void first_run_headphones(engine::Engine& engine, config::Settings& settings) {
    if (audio_config_load(settings) || engine.channels < 4) return;
    const engine::AudioConfig working = engine.config.clone();
    engine::AudioConfig routed = working.clone();
    routed.cue = std::string();  // a pair of the master device
    routed.cue_pair = 1;
    if (engine.reconfigure(routed)) audio_config_save(settings, engine.config);
    else (void)engine.reconfigure(working);
}

// Marks the settings folder as this program's while it runs and, but under the self-test, removes
// the temporary files that saves cut short (a kill, a crash) left beside the files written there.
config::FolderMark mark_settings_folder() {
    const auto settings = config::settings_path();
    if (!settings) return {};
    const std::filesystem::path folder = settings->parent_path();
    if (config::capture_mode()) return config::mark(folder);
    std::vector<std::string> files{settings->filename()};
    for (const auto& file : {memory::default_path(), midi::midi_file(), scan::default_cache_path()}) {
        if (file) files.push_back(file->filename());
    }
    return config::mark_and_clear(folder, [&](std::string_view name) {
        return std::find(files.begin(), files.end(), name) != files.end() || memory::is_kept_aside_name(name);
    });
}

platform::Texture upload_logo(platform::Context& context) {
    auto logo = platform::svg_image(LOGO_SVG, LOGO_SIZE);
    // The logo is built in: it always renders.
    if (!logo) return {};
    return context.load_texture("robot", *logo);
}

}  // namespace

std::unique_ptr<App> App::create(platform::Context& context, platform::AudioHost& host,
                                 const std::optional<std::filesystem::path>& argument) {
    theme::apply();

    auto app = std::make_unique<App>();
    // Before anything is written there.
    app->settings_folder_mark = mark_settings_folder();
    app->audio_host = &host;
    // Read once here; under the self-test variable it is read but never written.
    app->settings = config::Settings::open(config::settings_path());
    const engine::AudioConfig config = audio_config_load(app->settings).value_or(engine::AudioConfig{});
    if (auto started = engine::Engine::start(host, config)) {
        app->engine.emplace(std::move(*started));
        first_run_headphones(*app->engine, app->settings);
    } else {
        app->engine_error = std::move(started.error());
    }

    auto [analysis_tx, analysis_rx] = platform::channel<AnalysisResult>();
    app->analysis_tx = std::move(analysis_tx);
    app->analysis_rx = std::move(analysis_rx);

    app->logo = upload_logo(context);
    // The decks start with their defaults.
    app->covers.start(context.repainter());

    // Without a file under the self-test variable: nothing is read or written.
    app->memory = memory::Memory::open(memory::default_path());
    app->memory_saver.on_failure([repaint = context.repainter()] { repaint.request(); });
    app->exports.on_done([repaint = context.repainter()] { repaint.request(); });
    // Without a map file under the self-test variable: the map is neither read nor written.
    app->midi = midi::Midi::open(context.repainter(), midi::midi_file());

    app->pitch_up_faster = pitch_up_faster_from(app->settings.read(config::KEY_MIDI_PITCH));
    app->fade_secs = fade_secs_from(app->settings.read(config::KEY_FONDU));
    app->rec_format = rec_format_from(app->settings.read(config::KEY_ENREGISTREMENT));

    if (const char* capture = std::getenv("QUENZO_CAPTURE")) {
        app->capture.emplace();
        app->capture->path = capture;
        app->capture->started = std::chrono::steady_clock::now();
    }

    const auto defaults = library::default_locations();
    const auto source = choose_source(argument, config::source_from_settings(app->settings), defaults);
    if (source) {
        app->open_source(*source, context.repainter());
    } else {
        app->status = NO_SOURCE_HINT;
    }
    // A path given that does not exist, and the files that are there but could not be read (never
    // saved over in this session), are said, and stay said in front of what the source opened
    // shows until its library arrives.
    std::vector<std::string> notes;
    if (auto note = missing_argument_note(argument)) notes.push_back(std::move(*note));
    if (app->settings.unreadable()) notes.emplace_back(SETTINGS_UNREADABLE);
    if (app->memory.unreadable) notes.emplace_back(MEMORY_UNREADABLE);
    if (app->midi.file_unreadable) notes.emplace_back(MIDI_UNREADABLE);
    if (!notes.empty()) {
        std::string note = fmt::format("{}", fmt::join(notes, " ; "));
        app->status = fmt::format("{} ; {}", note, app->status);
        if (app->library_rx) app->source_note = std::move(note);
    }

    app->load_geq_settings();

    // The engine's crossfader (0.5) and deck volumes (1.0) start elsewhere than the interface's.
    app->send(engine::Cmd::Crossfader{app->crossfader});
    app->send(engine::Cmd::Master{app->master});
    app->send(engine::Cmd::Volume{0, app->decks[0].volume});
    app->send(engine::Cmd::Volume{1, app->decks[1].volume});
    return app;
}

App::~App() {
    // The graphic EQs not yet written go into the settings, which write them as they end.
    geq_flush(*this);
    // A running recording is finished first, while the engine still renders and can let go of the
    // ring: the file is complete.
    if (recording) stop_recording();
    finishing.reset();  // waits for the writer to finish the file
    // The engine and its device streams stop before anything else goes.
    engine.reset();
    engine_error.reset();
    library.reset();
    status.clear();
    library_rx.reset();
    scan_progress.reset();
    logo = {};
    search.clear();
    filtered.clear();
    decks = {};
    analysis_tx.reset();
    analysis_rx.reset();
    memory = {};
    midi = {};
    recording.reset();
    finishing.reset();
    rec_message.reset();
    audio_window_state.reset();
    capture.reset();
}

}  // namespace app
