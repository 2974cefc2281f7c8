#include "app/midi_mapping.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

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

// Why a file could not be written, from the system's error number.
std::string write_reason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "dossier introuvable";
    case EACCES:
    case EPERM:
    case EROFS:
        return "accès refusé";
    case ENOSPC:
    case EDQUOT:
        return "disque plein";
    case EISDIR:
        return "c'est un dossier";
    default:
        return "écriture impossible";
    }
}

}  // namespace

std::string mapping_file_name(const midi::Midi& midi) {
    std::string name = midi.port_names.empty() ? UNNAMED_CONTROLLER : midi.port_names.front();
    // A port name may hold a slash, which the dialog would take for a folder.
    std::replace(name.begin(), name.end(), '/', '-');
    if (name.empty()) name = UNNAMED_CONTROLLER;
    return fmt::format("{}.{}", name, MAPPING_EXTENSION);
}

void save_mapping(App& app, const fs::path& path) {
    fs::path temp = path;
    temp += ".tmp";
    errno = 0;
    if (config::replace_file(path, temp, app.midi.to_text(), true)) {
        app.status = fmt::format("Mapping MIDI enregistré : {}", shown(path));
        return;
    }
    const int error = errno;
    // The temporary file is made first: a folder in the chosen file's place only shows at the rename.
    std::error_code ec;
    app.status = fmt::format("Mapping non enregistré : {}",
                             fs::is_directory(path, ec) ? write_reason(EISDIR) : write_reason(error));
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
}

void App::midi_file_buttons() {
    // A dialog that cannot be shown says why on the status line; cancelling does nothing.
    const auto chosen = [this](platform::desktop::DialogChoice choice) -> std::optional<fs::path> {
        if (!choice) {
            status = std::move(choice.error());
            return std::nullopt;
        }
        return *choice;
    };
    if (ImGui::Button("Enregistrer le mapping MIDI…")) {
        ImGui::CloseCurrentPopup();
        platform::desktop::DialogOptions options;
        options.filter = mapping_filter();
        options.suggested_name = mapping_file_name(midi);
        if (const auto path = chosen(dialogs->save_file(options))) save_mapping(*this, *path);
    }
    if (ImGui::Button("Ouvrir un mapping MIDI…")) {
        ImGui::CloseCurrentPopup();
        platform::desktop::DialogOptions options;
        options.filter = mapping_filter();
        if (const auto path = chosen(dialogs->open_file(options))) open_mapping(*this, *path);
    }
}

}  // namespace app
