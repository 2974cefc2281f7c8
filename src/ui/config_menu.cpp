// The CONFIG menu of the top bar: the whole configuration (sound, MIDI, library, graphic EQs,
// recording) saved to a file or opened from one, then the MIDI map alone.

#include <optional>
#include <utility>

#include <imgui.h>

#include "app/app.h"
#include "app/configuration.h"
#include "config/config_file.h"
#include "platform/window/fonts.h"
#include "theme/palette.h"
#include "ui/layout.h"

namespace app {

namespace {

constexpr float BUTTON_TEXT_SIZE = 13;
constexpr float LABEL_TEXT_SIZE = 11;
constexpr const char* POPUP = "##config-menu";

// Starts in `folder`, else in the home folder.
platform::desktop::DialogOptions config_dialog(const std::optional<std::filesystem::path>& folder) {
    platform::desktop::DialogOptions options;
    options.filter = platform::desktop::FileFilter{CONFIG_FILTER_NAME, {std::string(config::CONFIG_EXTENSION)}};
    options.folder = folder;
    return options;
}

}  // namespace

void App::config_menu(ui::RightToLeft& tools, platform::Context& context) {
    ImGui::PushFont(platform::font(platform::Family::Proportional, BUTTON_TEXT_SIZE));
    const ImVec2 size(ImGui::CalcTextSize("CONFIG").x + 2 * ImGui::GetStyle().FramePadding.x, ImGui::GetFrameHeight());
    tools.next(size);
    const bool open = ImGui::Button("CONFIG##config", size);
    ImGui::PopFont();
    if (open) ImGui::OpenPopup(POPUP);
    if (!ImGui::BeginPopup(POPUP)) return;

    // A dialog that cannot be shown says why on the status line; cancelling does nothing. The next
    // configuration dialog starts in the folder of the file chosen.
    const auto chosen = [this](platform::desktop::DialogChoice choice) -> std::optional<std::filesystem::path> {
        if (!choice) {
            status = std::move(choice.error());
            return std::nullopt;
        }
        if (*choice) config_folder = (*choice)->parent_path();
        return *choice;
    };
    ui::label("Tout : son, MIDI, bibliothèque, égaliseurs, enregistrement", LABEL_TEXT_SIZE, theme::WEAK);
    if (ImGui::Button("Enregistrer la configuration…")) {
        ImGui::CloseCurrentPopup();
        platform::desktop::DialogOptions options = config_dialog(config_folder);
        options.suggested_name = CONFIG_SUGGESTED_NAME;
        if (const auto path = chosen(dialogs->save_file(options))) save_configuration(*this, *path);
    }
    if (ImGui::Button("Ouvrir une configuration…")) {
        ImGui::CloseCurrentPopup();
        if (const auto path = chosen(dialogs->open_file(config_dialog(config_folder)))) open_configuration(*this, *path, context);
    }
    ImGui::Separator();
    ui::label("Mapping MIDI seul (un par contrôleur)", LABEL_TEXT_SIZE, theme::WEAK);
    midi_file_buttons();
    ImGui::EndPopup();
}

}  // namespace app
