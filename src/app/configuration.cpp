#include "app/configuration.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/audio_config_settings.h"
#include "app/start_settings.h"
#include "app/unreadable_files.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "config/source.h"
#include "platform/files/paths.h"
#include "platform/text/utf8.h"

namespace app {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace

void save_configuration(App& app, const fs::path& path) {
    // What runs stands in for a file that could not be read, and would be saved as if it were the
    // DJ's whole set-up.
    std::vector<const char*> unreadable;
    if (app.settings.unreadable() || app.settings.not_utf8()) unreadable.push_back("reglages.txt");
    if (app.midi.file_unreadable) unreadable.push_back("midi.tsv");
    if (!unreadable.empty()) {
        app.status = fmt::format("Configuration non enregistrée : {} {}", fmt::join(unreadable, " et "),
                                 unreadable.size() == 1 ? "illisible" : "illisibles");
        return;
    }
    app.exports.save(Export::Configuration, path, config::export_text(app.settings.text(), app.midi.to_text()));
    app.status = fmt::format("Enregistrement de la configuration : {}…", shown(path));
}

void open_configuration(App& app, const fs::path& path, platform::Context& context) {
    const auto text = config::read_text_file(path);
    if (!text) {
        app.status = fmt::format("Configuration illisible : {}", text.error());
        return;
    }
    const auto parts = config::import_text(*text);
    if (!parts) {
        app.status = fmt::format("Configuration illisible : {}", parts.error());
        return;
    }
    (void)app.settings.replace(parts->settings);  // UTF-8: read_text_file checked it
    app.apply_settings(context);
    const std::size_t commands = app.midi.set_text(parts->midi);
    app.status = fmt::format("Configuration ouverte ({} commandes MIDI) : {}", commands, shown(path));
    // The settings and the map run, but what cannot be kept for the next start is said.
    if (app.settings.unreadable()) app.status = fmt::format("{} ; {}", app.status, SETTINGS_UNREADABLE);
    if (app.midi.file_unreadable) app.status = fmt::format("{} ; {}", app.status, MIDI_UNREADABLE);
}

void App::apply_settings(platform::Context& context) {
    // A recording keeps the routing it started with; the file's routing applies at the next start.
    if (!recording && engine) {
        if (const auto config = audio_config_load(settings)) (void)engine->reconfigure(*config);
    }
    midi.reconnect(context.repainter());
    pitch_up_faster = pitch_up_faster_from(settings.read(config::KEY_MIDI_PITCH));
    rec_format = rec_format_from(settings.read(config::KEY_ENREGISTREMENT));
    fade_secs = fade_secs_from(settings.read(config::KEY_FONDU));
    load_geq_settings();
    // The library already open from that same source stays: scanning it again would only replace
    // the import's status with the scan's.
    const auto source = config::source_from_settings(settings);
    const bool already_open =
        source && library && !library_rx && platform::same_path(library->source, *source);
    if (source && !already_open) open_source(*source, context.repainter());
}

}  // namespace app
