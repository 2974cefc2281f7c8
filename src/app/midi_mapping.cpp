#include "app/midi_mapping.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "app/unreadable_files.h"
#include "config/config_file.h"
#include "config/file_io.h"
#include "platform/desktop/dialogs.h"
#include "platform/text/utf8.h"

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr const char* UNNAMED_CONTROLLER = "Mon contrôleur";

platform::desktop::FileFilter mapping_filter() {
    return {MAPPING_FILTER_NAME, {MAPPING_EXTENSION}};
}

std::string shown(const fs::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace

std::string mapping_file_name(const midi::Midi& midi) {
    std::string name = midi.port_names.empty() ? UNNAMED_CONTROLLER : midi.port_names.front();
    // A port name may hold a slash, which the dialog would take for a folder.
    std::replace(name.begin(), name.end(), '/', '-');
    if (name.empty()) name = UNNAMED_CONTROLLER;
    return fmt::format("{}.{}", name, MAPPING_EXTENSION);
}

void save_mapping(App& app, const fs::path& path) {
    app.exports.save(Export::Mapping, path, app.midi.to_text());
    app.status = fmt::format("Enregistrement du mapping MIDI : {}…", shown(path));
}

void open_mapping(App& app, const fs::path& path) {
    const auto text = config::read_file(path);
    if (!text) {
        const char* reason =
            text.error() == config::ReadError::Missing ? "fichier introuvable" : "lecture impossible";
        app.status = fmt::format("Mapping illisible : {} ({})", reason, shown(path));
        return;
    }
    if (!platform::is_utf8(*text)) {
        app.status = fmt::format("Mapping illisible : ce n'est pas un texte UTF-8 ({})", shown(path));
        return;
    }
    const std::size_t kept = app.midi.set_text(*text);
    app.status = fmt::format("Mapping MIDI ouvert : {} commandes", kept);
    // The map runs, but cannot be kept for the next start.
    if (app.midi.file_unreadable) app.status = fmt::format("{} ; {}", app.status, MIDI_UNREADABLE);
}

void App::midi_file_buttons() {
    // A dialog that cannot be shown says why on the status line; cancelling does nothing. Each
    // dialog starts in the folder of the last mapping file chosen, else in the home folder.
    const auto chosen = [this](platform::desktop::DialogChoice choice) -> std::optional<fs::path> {
        if (!choice) {
            status = std::move(choice.error());
            return std::nullopt;
        }
        if (*choice) mapping_folder = (*choice)->parent_path();
        return *choice;
    };
    if (ImGui::Button("Enregistrer le mapping MIDI…")) {
        ImGui::CloseCurrentPopup();
        platform::desktop::DialogOptions options;
        options.filter = mapping_filter();
        options.folder = mapping_folder;
        options.suggested_name = mapping_file_name(midi);
        if (const auto path = chosen(dialogs->save_file(options))) save_mapping(*this, *path);
    }
    if (ImGui::Button("Ouvrir un mapping MIDI…")) {
        ImGui::CloseCurrentPopup();
        platform::desktop::DialogOptions options;
        options.filter = mapping_filter();
        options.folder = mapping_folder;
        if (const auto path = chosen(dialogs->open_file(options))) open_mapping(*this, *path);
    }
}

}  // namespace app
