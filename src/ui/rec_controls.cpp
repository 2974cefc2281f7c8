// The recorder's group in the top bar: the record button with the running clock, then the tool
// strip (the MIDI window, MIDI learn, the sound settings and the recording format, whose pop-up
// also shows and changes the recordings folder). The strip is disabled while a recording runs, so
// that neither the format, the folder nor the sound routing changes under it.

#include "ui/rec_controls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/rec_dir.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "engine/devices.h"
#include "platform/desktop/file_manager.h"
#include "platform/text/utf8.h"
#include "theme/palette.h"
#include "theme/toggle.h"
#include "ui/layout.h"

namespace app {

std::string rec_clock(double seconds) {
    const double e = std::max(seconds, 0.0);
    const auto minutes = static_cast<long long>(std::floor(e / 60));
    const auto secs = static_cast<int>(std::floor(std::fmod(e, 60.0)));
    return fmt::format("{}:{:02}", minutes, secs);
}

bool rec_lit(double seconds) {
    const double e = std::max(seconds, 0.0);
    return e - std::floor(e) < 0.6;
}

namespace {

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The format entries, then the recordings folder with its two buttons.
void format_popup(App& app) {
    for (const recorder::Format format : {recorder::Format::Wav44, recorder::Format::Wav48, recorder::Format::Mp3}) {
        const std::string label(recorder::label(format));
        if (ImGui::Selectable(label.c_str(), app.rec_format == format)) app.rec_format = format;
    }
    ImGui::Separator();
    const std::filesystem::path folder = rec_dir(app.settings);
    ui::label(fmt::format("Dossier : {}", platform::utf8_lossy(folder.native())), FOLDER_TEXT_SIZE, theme::WEAK);
    if (ImGui::Button(CHANGE_FOLDER)) {
        // The label shows the chosen folder from the next frame on, through rec_dir.
        const platform::desktop::DialogOptions options{FOLDER_DIALOG_TITLE, std::nullopt, {}, folder};
        if (auto choice = app.dialogs->choose_folder(options); !choice) {
            app.status = std::move(choice.error());
        } else if (*choice) {
            app.settings.write_path(config::KEY_DOSSIER_ENREGISTREMENTS, **choice);
        }
    }
    if (ImGui::Button(OPEN_FOLDER)) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        platform::desktop::open_folder(folder);
    }
}

}  // namespace

void App::rec_controls(ui::RightToLeft& tools) {
    // The strip follows the state the frame began with: a click on the record button changes it
    // from the next frame on.
    const bool was_recording = recording.has_value();
    const recorder::Format format_before = rec_format;

    tools.next(ImVec2(REC_BUTTON_WIDTH, TOOL_HEIGHT));
    theme::Response rec;
    if (recording) {
        const double e = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording->started).count();
        rec = theme::icon_toggle(rec_lit(e), theme::ICON_STOP, rec_clock(e) + "###rec",
                                 ImVec2(REC_BUTTON_WIDTH, TOOL_HEIGHT));
        tooltip(REC_STOP_TIP);
    } else {
        // No new recording while the last file is still being finished.
        ImGui::BeginDisabled(finishing.has_value());
        rec = theme::icon_toggle(false, theme::ICON_RECORD, "REC###rec", ImVec2(REC_BUTTON_WIDTH, TOOL_HEIGHT));
        tooltip(REC_IDLE_TIP);
        ImGui::EndDisabled();
    }
    if (rec.clicked) rec_toggle();

    ImGui::BeginDisabled(was_recording);

    tools.next(ImVec2(TOOL_BUTTON_WIDTH, TOOL_HEIGHT));
    // The dot says a controller is connected.
    const char* midi_text = midi.port_names.empty() ? "MIDI###midi" : "MIDI ●###midi";
    if (ImGui::Button(midi_text, ImVec2(TOOL_BUTTON_WIDTH, TOOL_HEIGHT))) midi_window_open = true;
    tooltip(MIDI_TIP);

    const float learn_width = std::max(TOOL_BUTTON_WIDTH, ImGui::CalcTextSize("LEARN").x + 2 * ImGui::GetStyle().FramePadding.x);
    tools.next(ImVec2(learn_width, TOOL_HEIGHT));
    if (theme::toggle(learn_mode, "LEARN", learn_width).clicked) {
        learn_mode = !learn_mode;
        midi.learn.reset();  // a target chosen before does not outlive the switch
    }
    tooltip(LEARN_TIP);

    tools.next(ImVec2(TOOL_BUTTON_WIDTH, TOOL_HEIGHT));
    if (ImGui::Button("SON…", ImVec2(TOOL_BUTTON_WIDTH, TOOL_HEIGHT)) && !audio_window_state) {
        auto [outputs, inputs] = engine && engine->host ? engine::list_devices(*engine->host) : engine::list_devices();
        audio_window_state =
            AudioWindowState{engine ? engine->config.clone() : engine::AudioConfig{}, std::move(outputs), std::move(inputs),
                             std::nullopt};
    }
    tooltip(SOUND_TIP);

    tools.next(ImVec2(FORMAT_COMBO_WIDTH, ImGui::GetFrameHeight()));
    ImGui::SetNextItemWidth(FORMAT_COMBO_WIDTH);
    const std::string preview(recorder::label(rec_format));
    if (ImGui::BeginCombo("##format", preview.c_str())) {
        format_popup(*this);
        ImGui::EndCombo();
    }

    ImGui::EndDisabled();

    if (rec_format != format_before) {
        settings.write(config::KEY_ENREGISTREMENT, recorder::setting_value(rec_format));
    }
}

}  // namespace app
