// The sound window: three rows of combo boxes (master, headphones, input; each a device and its
// channels), a hint, the error of the last failed apply, and the "Appliquer" and "Actualiser la
// liste" buttons. Choices change only the edited routing; the engine sees it on "Appliquer".

#include "ui/sound_window.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/audio_config_settings.h"
#include "engine/devices.h"
#include "theme/palette.h"
#include "ui/layout.h"

namespace app {
namespace {

using engine::AudioConfig;
using engine::DeviceInfo;

// Texts for the choices that are not a listed device: an output left unset is the system output;
// headphones unset mean none and an empty id means the master's device; an input unset means none
// and an empty id means the system input.
constexpr const char* SYSTEM_OUTPUT = "Sortie du système";
constexpr const char* NO_HEADPHONES = "Pas de casque";
constexpr const char* SAME_DEVICE = "Même carte que le master";
constexpr const char* NO_INPUT = "Aucune";
constexpr const char* SYSTEM_INPUT = "Entrée du système";
constexpr const char* HINT =
    "Casque sur la même carte : choisis une autre paire que le master (Scarlett 4i4 : master 1-2, casque 3-4). "
    "Sur une autre carte, les deux doivent accepter la même fréquence.";

// Linear search by id; nullptr when the device is not in `list`, for instance when it was
// unplugged after the list was made.
const DeviceInfo* find_device(const std::vector<DeviceInfo>& list, const std::string& id) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const DeviceInfo& d) { return d.id == id; });
    return found == list.end() ? nullptr : &*found;
}

// A device missing from `list` counts as 2 channels, so its channel combo still offers one pair.
std::size_t channels_of(const std::vector<DeviceInfo>& list, const std::string& id) {
    const DeviceInfo* device = find_device(list, id);
    return device ? device->channels : 2;
}

std::string device_item(const DeviceInfo& device) {
    return fmt::format("{} ({} canaux)", device.name, device.channels);
}

// The name of device `id` in `list`, or "carte absente".
std::string shown_device(const std::vector<DeviceInfo>& list, const std::string& id) {
    const DeviceInfo* device = find_device(list, id);
    return device ? device->name : ABSENT_DEVICE;
}

// `pair` counts from 0 and the text from 1: pair 1 gives "canaux 3-4".
std::string pair_text(std::size_t pair) {
    return fmt::format("canaux {}-{}", 2 * pair + 1, 2 * pair + 2);
}

// `channel` counts from 0: channel 2 gives "entrées 3-4" in stereo and "entrée 3 (mono)"
// otherwise.
std::string input_text(std::size_t channel, bool stereo) {
    return stereo ? fmt::format("entrées {}-{}", channel + 1, channel + 2)
                  : fmt::format("entrée {} (mono)", channel + 1);
}

// One entry of an open combo box. Return: whether it was chosen.
bool item(const std::string& text, bool selected, int id) {
    // The id keeps entries with the same text apart; callers give fixed entries -1 and -2 and list
    // entries their index from 0, so the two never collide.
    ImGui::PushID(id);
    const bool chosen = ImGui::Selectable(text.c_str(), selected);
    // When the pop-up opens, keyboard and gamepad navigation start on the current choice.
    if (selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
    return chosen;
}

// A combo box at least `width` wide, wider when what it shows would be cut.
bool begin_combo(const char* id, const std::string& shown, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Text width, the frame's padding on both sides and the arrow square, which is one frame
    // height wide. With a 200-point text, 4-point padding and a 19-point frame this needs 227
    // points.
    const float needed = ImGui::CalcTextSize(shown.c_str()).x + 2 * style.FramePadding.x + ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(std::max(width, needed));
    return ImGui::BeginCombo(id, shown.c_str());
}

// Starts a table row, writes the label in the first column, and leaves the cursor in the second
// column; the caller moves on to the third itself.
void row_label(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, theme::HOT);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::TableNextColumn();
}

void master_row(AudioWindowState& state, const SoundChannels& channels) {
    AudioConfig& config = state.config;
    row_label("Sortie (master)");
    // A chosen device that is no longer listed shows as ABSENT_DEVICE, but the choice is kept.
    const std::string shown = config.output ? shown_device(state.outputs, *config.output) : SYSTEM_OUTPUT;
    if (begin_combo("##sortie", shown, SOUND_DEVICE_WIDTH)) {
        if (item(SYSTEM_OUTPUT, !config.output, -1)) config.output.reset();
        for (std::size_t i = 0; i < state.outputs.size(); ++i) {
            const DeviceInfo& device = state.outputs[i];
            if (item(device_item(device), config.output == device.id, static_cast<int>(i))) config.output = device.id;
        }
        ImGui::EndCombo();
    }
    ImGui::TableNextColumn();
    if (begin_combo("##paire", pair_text(config.output_pair), SOUND_CHANNEL_WIDTH)) {
        // One entry per whole pair, at least one: 4 channels give pairs 0 and 1, 5 give the same
        // two, 1 gives pair 0.
        const std::size_t pairs = std::max<std::size_t>(channels.master / 2, 1);
        for (std::size_t p = 0; p < pairs; ++p) {
            if (item(pair_text(p), config.output_pair == p, static_cast<int>(p))) config.output_pair = p;
        }
        ImGui::EndCombo();
    }
}

void headphone_row(AudioWindowState& state, const SoundChannels& channels) {
    AudioConfig& config = state.config;
    row_label("Casque");
    std::string shown = NO_HEADPHONES;
    // The optional carries three states: unset means no headphones, an empty string means the
    // master's device, and anything else is a device id.
    if (config.cue) shown = config.cue->empty() ? SAME_DEVICE : shown_device(state.outputs, *config.cue);
    if (begin_combo("##casque", shown, SOUND_DEVICE_WIDTH)) {
        if (item(NO_HEADPHONES, !config.cue, -2)) config.cue.reset();
        if (item(SAME_DEVICE, config.cue && config.cue->empty(), -1)) config.cue = std::string();
        for (std::size_t i = 0; i < state.outputs.size(); ++i) {
            const DeviceInfo& device = state.outputs[i];
            // The master's own device is "Même carte que le master".
            if (config.output == device.id) continue;
            if (item(device_item(device), config.cue == device.id, static_cast<int>(i))) config.cue = device.id;
        }
        ImGui::EndCombo();
    }
    ImGui::TableNextColumn();
    // The pair stays disabled while the headphones have 0 channels.
    ImGui::BeginDisabled(channels.headphones == 0);
    if (begin_combo("##paire casque", pair_text(config.cue_pair), SOUND_CHANNEL_WIDTH)) {
        // Same count as the master's pairs for any nonzero channel count: 1 channel gives 1 pair,
        // 6 give 3.
        const std::size_t pairs = std::max<std::size_t>(channels.headphones, 2) / 2;
        for (std::size_t p = 0; p < pairs; ++p) {
            if (item(pair_text(p), config.cue_pair == p, static_cast<int>(p))) config.cue_pair = p;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void input_row(AudioWindowState& state, const SoundChannels& channels) {
    AudioConfig& config = state.config;
    row_label("Entrée (micro, ligne)");
    std::string shown = NO_INPUT;
    if (config.input) shown = config.input->empty() ? SYSTEM_INPUT : shown_device(state.inputs, *config.input);
    if (begin_combo("##entrée", shown, SOUND_DEVICE_WIDTH)) {
        if (item(NO_INPUT, !config.input, -2)) config.input.reset();
        if (item(SYSTEM_INPUT, config.input && config.input->empty(), -1)) config.input = std::string();
        for (std::size_t i = 0; i < state.inputs.size(); ++i) {
            const DeviceInfo& device = state.inputs[i];
            if (item(device_item(device), config.input == device.id, static_cast<int>(i))) config.input = device.id;
        }
        ImGui::EndCombo();
    }
    ImGui::TableNextColumn();
    ImGui::BeginDisabled(channels.input == 0);
    // Entries list every channel as mono first, then every pair that starts on an even channel as
    // stereo.
    if (begin_combo("##canal entrée", input_text(config.input_channel, config.input_stereo), SOUND_CHANNEL_WIDTH)) {
        const std::size_t mono = std::max<std::size_t>(channels.input, 1);
        // One counter for both loops, so the stereo entries get ids after the mono ones. With 3
        // channels the ids are: mono 1, 2, 3 as 0 to 2, then stereo 1-2 as 3; channel 3 has no
        // partner, so it has no stereo entry.
        int id = 0;
        for (std::size_t c = 0; c < mono; ++c) {
            if (item(input_text(c, false), config.input_channel == c && !config.input_stereo, id++)) {
                config.input_channel = c;
                config.input_stereo = false;
            }
        }
        for (std::size_t c = 0; c + 1 < channels.input; c += 2) {
            if (item(input_text(c, true), config.input_channel == c && config.input_stereo, id++)) {
                config.input_channel = c;
                config.input_stereo = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

std::pair<std::vector<DeviceInfo>, std::vector<DeviceInfo>> devices(const App& app) {
    // The running engine's host is used when there is one, otherwise the app's own; with neither,
    // both lists are empty.
    platform::AudioHost* host = app.engine ? app.engine->host : app.audio_host;
    if (host == nullptr) return {};
    return engine::list_devices(*host);
}

// The window's content. Return: which button was clicked.
struct Clicked {
    bool apply = false;
    bool refresh = false;
};

Clicked draw(AudioWindowState& state, const App& app) {
    const SoundChannels channels = sound_channels(state, app.engine);
    // Half the spacing on each side of every cell puts SOUND_GRID_SPACING between neighbouring
    // cells.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(SOUND_GRID_SPACING / 2, SOUND_GRID_SPACING / 2));
    float grid_width = 0;
    if (ImGui::BeginTable("son", 3, ImGuiTableFlags_SizingFixedFit)) {
        master_row(state, channels);
        headphone_row(state, channels);
        input_row(state, channels);
        ImGui::EndTable();
        // Right after EndTable the last item is the table, so this is the grid's width.
        grid_width = ImGui::GetItemRectSize().x;
    }
    ImGui::PopStyleVar();

    // The texts below wrap at the grid's width, or the window's when it is wider.
    const float inner = SOUND_WINDOW_WIDTH - 2 * ImGui::GetStyle().WindowPadding.x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(grid_width, inner));
    ui::space(6);
    ImGui::PushFont(platform::font(platform::Family::Proportional, SOUND_HINT_SIZE));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::WEAK);
    ImGui::TextWrapped("%s", HINT);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (state.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::HOT);
        ImGui::TextWrapped("%s", state.error->c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();

    Clicked clicked;
    // Applying reconfigures the engine, so it is refused while a recording runs.
    ImGui::BeginDisabled(app.recording.has_value());
    ImGui::PushStyleColor(ImGuiCol_Text, theme::WHITE);
    clicked.apply = ImGui::Button("Appliquer");
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    // Without AllowWhenDisabled a disabled button never reports hover, and the reason would never
    // show.
    if (app.recording && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("Arrête d'abord l'enregistrement");
    }
    ImGui::SameLine();
    clicked.refresh = ImGui::Button("Actualiser la liste");
    return clicked;
}

}  // namespace

// An unset output takes the running engine's channel count, or 2 with no engine. The same-device
// headphones take the master's count, and the system input counts as 2. Headphones and input are
// left at the struct's default when unset.
SoundChannels sound_channels(const AudioWindowState& state, const std::optional<engine::Engine>& engine) {
    const AudioConfig& config = state.config;
    SoundChannels out;
    if (config.output) {
        out.master = channels_of(state.outputs, *config.output);
    } else {
        out.master = engine ? engine->channels : 2;
    }
    if (config.cue) out.headphones = config.cue->empty() ? out.master : channels_of(state.outputs, *config.cue);
    if (config.input) out.input = config.input->empty() ? 2 : channels_of(state.inputs, *config.input);
    return out;
}

bool apply_sound_routing(App& app, AudioWindowState& state) {
    // Without an engine nothing is applied and no error is set, so the window stays open
    // unchanged.
    if (!app.engine) return false;
    auto applied = app.engine->reconfigure(state.config.clone());
    if (applied) {
        // What is saved is the engine's config after reconfigure, not the edited copy.
        audio_config_save(app.settings, app.engine->config);
        return true;
    }
    // The error is kept in the window's state so that draw shows it on the next frames.
    state.error = std::move(applied.error());
    // The engine goes back to the saved routing (the default one when none is saved).
    (void)app.engine->reconfigure(audio_config_load(app.settings).value_or(AudioConfig{}));
    return false;
}

void open_sound_window(App& app) {
    // A window already open keeps its edits; nothing is listed again.
    if (app.audio_window_state) return;
    auto [outputs, inputs] = devices(app);
    // Editing starts from a clone of the engine's current routing, or from the default one with no
    // engine.
    app.audio_window_state = AudioWindowState{app.engine ? app.engine->config.clone() : AudioConfig{},
                                              std::move(outputs), std::move(inputs), std::nullopt};
}

void sound_window(App& app) {
    if (!app.audio_window_state) return;
    // The state is taken out of `app` for the frame and put back at the end only if the window
    // stays. Leaving it empty is how a close or a successful apply ends the window.
    AudioWindowState state = std::move(*app.audio_window_state);
    app.audio_window_state.reset();

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Only the first appearance is placed: centred across, with its middle a third of the way
    // down. Later frames keep where the user moved it.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 3), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // As wide as asked, or as the grid needs with the theme's font; as high as the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(SOUND_WINDOW_WIDTH, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::PANEL);
    bool open = true;
    Clicked clicked;
    if (ImGui::Begin(SOUND_WINDOW, &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        clicked = draw(state, app);
    }
    ImGui::End();
    ImGui::PopStyleColor();

    // A successful apply closes the window; a failed one falls through and keeps it open with the
    // error.
    if (clicked.apply && apply_sound_routing(app, state)) return;
    // Closing by the title bar drops the edited routing; the engine keeps what it had.
    if (!open) return;
    // The edited routing is kept across a refresh; a chosen device that has gone shows as absent.
    if (clicked.refresh) std::tie(state.outputs, state.inputs) = devices(app);
    app.audio_window_state = std::move(state);
}

}  // namespace app
