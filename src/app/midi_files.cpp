// Mapping files: the MIDI map saved to a file the user chooses, or replaced by the one a chosen
// file holds. The same text as midi.tsv.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "config/file_io.h"
#include "platform/utf8.h"

namespace app {
namespace {

using platform::desktop::DialogOptions;
using platform::desktop::FileFilter;

const FileFilter MAPPING_FILTER{"Mapping MIDI Quenzo", {"quenzo-midi"}};

// The file name suggested for the map of controller `name`. A slash would make it a path.
std::string suggested_name(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    return name + ".quenzo-midi";
}

// Writes `text` to `path`, whose folder must exist. Return: nothing, or why it failed.
std::optional<std::string> write_text(const std::filesystem::path& path, const std::string& text) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    if (out) out.close();
    if (out) return std::nullopt;
    return errno != 0 ? std::string(std::strerror(errno)) : std::string("écriture impossible");
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    auto text = config::read_file(path);
    if (!text) {
        return std::unexpected(text.error() == config::ReadError::Missing ? "fichier introuvable"
                                                                         : "lecture impossible");
    }
    if (!platform::is_utf8(*text)) return std::unexpected("le fichier n'est pas du texte UTF-8");
    return std::move(*text);
}

}  // namespace

void App::midi_file_buttons() {
    if (ImGui::Button("Enregistrer le mapping MIDI…")) {
        ImGui::CloseCurrentPopup();
        const std::string name = midi.port_names.empty() ? "Mon contrôleur" : midi.port_names.front();
        const auto choice = dialogs->save_file(DialogOptions{"", MAPPING_FILTER, suggested_name(name), std::nullopt});
        if (!choice) {
            status = choice.error();
        } else if (*choice) {
            const std::filesystem::path& path = **choice;
            const auto failure = write_text(path, midi.to_text());
            status = failure ? fmt::format("Mapping non enregistré : {}", *failure)
                             : fmt::format("Mapping MIDI enregistré : {}", path.string());
        }
    }
    if (ImGui::Button("Ouvrir un mapping MIDI…")) {
        ImGui::CloseCurrentPopup();
        const auto choice = dialogs->open_file(DialogOptions{"", MAPPING_FILTER, "", std::nullopt});
        if (!choice) {
            status = choice.error();
        } else if (*choice) {
            const auto text = read_text(**choice);
            if (text) {
                status = fmt::format("Mapping MIDI ouvert : {} commandes", midi.set_text(*text));
            } else {
                status = fmt::format("Mapping illisible : {}", text.error());
            }
        }
    }
}

}  // namespace app
