// The library browser in the window's left panel, top to bottom: title, toolbar (open an XML
// library, scan a folder, reload), search field, scan progress or status, then either the help for
// a first start or the playlists and the track list with its analysis controls.
//
// The panel keeps no state: it reads App, and what the user asks for while the lists are drawn
// (select or load a track, analyse the list) is collected and carried out after them, so that no
// list changes under its own drawing. Only the visible rows are laid out, so a library of any size
// draws in the same time. Main thread, inside the frame.

#include "ui/library_panel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/drag_label.h"
#include "app/music_sources.h"
#include "key/camelot.h"
#include "library/track_drag.h"
#include "midi/action.h"
#include "platform/files/paths.h"
#include "platform/window/fonts.h"
#include "theme/draw_text.h"
#include "theme/palette.h"
#include "theme/section.h"

namespace app {
namespace {

using platform::Family;

constexpr float SPACE_BEFORE = 4;       // before "Playlists" and before the track header
constexpr float SPACE_BEFORE_HELP = 10;
constexpr float STATUS_SIZE = 11;
constexpr float HEADER_NOTE_SIZE = 10;
constexpr float PLAYLIST_TEXT_INSET = 4;  // from the left edge of the row's highlight

const char* const OPEN_XML_TIP = "Bibliothèque iTunes / Musique exportée en XML";
const char* const SCAN_TIP = "Lit les étiquettes de tous les morceaux d'un dossier et de ses sous-dossiers";
const char* const RELOAD_TIP = "Relire la bibliothèque (nouveaux morceaux)";
const char* const STOP_TIP = "Arrêter l'analyse";
const char* const ANALYSE_TIP = "Calcule le BPM et la tonalité de la liste affichée, en fond ; gardés en mémoire";

// Row geometry, points from the row's corners.
constexpr float ROW_TEXT_RIGHT = 8;        // duration and tempo end this far from the right edge
constexpr float ROW_FIRST_LINE = 10;       // below the top: middle of the title and the duration
constexpr float ROW_SECOND_LINE = 9;       // above the bottom: middle of the second line and the tempo
constexpr float ROW_TEXT_END = 60;         // title and second line end this far from the right edge
constexpr float COVER_INSET_X = 4;
constexpr float COVER_INSET_Y = 2;
constexpr float BADGE_GAP = 6;             // between the cover and the first badge
constexpr float BADGE_SIDE = 16;
constexpr float BADGE_STEP = 20;

// What a row asked for: select its track, load it on deck A, deck B or the automatic deck, or play
// the shown list from it in simple playback.
enum class Load { None, A, B, Auto, List };
struct RowAction {
    std::size_t track = 0;
    Load load = Load::None;
};

// Requests collected while the lists are drawn.
struct Requests {
    bool analyse = false;
    std::optional<RowAction> row;
    std::optional<midi::Action> learn;
};

// The actions a row's MIDI submenu offers to learn, in order.
const midi::Action LEARNABLE_FROM_ROWS[] = {midi::Action::Browse, midi::Action::BrowseUp, midi::Action::BrowseDown,
                                            midi::Action(midi::Action::Load, 0), midi::Action(midi::Action::Load, 1)};

void tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A label that wraps at the panel's edge.
void label(std::string_view text, float size, ImU32 colour) {
    ImGui::PushFont(platform::font(Family::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// --- toolbar ---

const platform::desktop::DialogOptions XML_DIALOG{"Ouvrir la bibliothèque iTunes / Musique",
                                         platform::desktop::FileFilter{"Bibliothèque iTunes", {"xml"}}, "", std::nullopt};
const platform::desktop::DialogOptions FOLDER_DIALOG{"Scanner un dossier de musique", std::nullopt, "", std::nullopt};

// Shows a dialog; a path chosen goes to `open`. Cancelling does nothing; a dialog that cannot be
// shown says why in the status.
template <typename Open>
void choose(App& app, platform::desktop::DialogChoice choice, Open open) {
    if (!choice) {
        app.status = std::move(choice.error());
    } else if (*choice) {
        open(**choice);
    }
}

void toolbar(App& app, platform::Context& context) {
    const float width = (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x - RELOAD_WIDTH) / 2;
    // Both dialogs start where the current music is (else in the home folder).
    if (ImGui::Button(OPEN_XML_LABEL, ImVec2(width, TOOLBAR_HEIGHT))) {
        platform::desktop::DialogOptions options = XML_DIALOG;
        options.folder = music_folder(app);
        choose(app, app.dialogs->open_file(options),
               [&](const std::filesystem::path& file) { app.open_library(file, context.repainter()); });
    }
    tooltip(OPEN_XML_TIP);
    ImGui::SameLine();
    if (ImGui::Button(SCAN_LABEL, ImVec2(width, TOOLBAR_HEIGHT))) {
        platform::desktop::DialogOptions options = FOLDER_DIALOG;
        options.folder = music_folder(app);
        choose(app, app.dialogs->choose_folder(options),
               [&](const std::filesystem::path& folder) { app.open_folder(folder, context.repainter()); });
    }
    tooltip(SCAN_TIP);
    ImGui::SameLine();
    ImGui::BeginDisabled(!app.library || app.library_rx.has_value());
    if (ImGui::Button(RELOAD_LABEL, ImVec2(RELOAD_WIDTH, TOOLBAR_HEIGHT))) {
        // A folder is scanned again, anything else read again as a library export.
        app.open_source(app.library->source, context.repainter());
    }
    ImGui::EndDisabled();
    tooltip(RELOAD_TIP);
}

// --- search ---

// The hint's magnifier lies outside the fonts' 16-bit range: it is drawn, then the rest of the hint.
void search_hint(ImVec2 frame_min) {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const float size = ImGui::GetFontSize();
    const ImVec2 at(frame_min.x + ImGui::GetStyle().FramePadding.x, frame_min.y + ImGui::GetStyle().FramePadding.y);
    const ImVec2 lens(at.x + size * 0.38f, at.y + size * 0.42f);
    list.AddCircle(lens, size * 0.27f, colour, 12, 1.5f);
    list.AddLine(ImVec2(lens.x + size * 0.2f, lens.y + size * 0.2f), ImVec2(lens.x + size * 0.48f, lens.y + size * 0.48f),
                 colour, 2.0f);
    const std::string_view hint(SEARCH_HINT);
    const std::string_view rest = hint.substr(hint.find(' '));  // after the magnifier
    theme::text_left_middle(list, Family::Proportional, size, ImVec2(at.x + size, at.y + size / 2), colour, rest);
}

void search_field(App& app) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, theme::EXTREME);
    if (ImGui::InputText("##recherche", &app.search)) app.filter_dirty = true;
    ImGui::PopStyleColor();
    if (app.search.empty()) search_hint(ImGui::GetItemRectMin());
}

// --- progress, status, help ---

void progress_or_status(const App& app) {
    if (app.library_rx && app.scan_progress) {
        const std::size_t done = app.scan_progress->done.load(std::memory_order_relaxed);
        const std::size_t total = app.scan_progress->total.load(std::memory_order_relaxed);
        const float fraction = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
        const std::string text = fmt::format("Scan : {} / {} morceaux", done, total);
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme::DARK);
        ImGui::ProgressBar(std::min(fraction, 1.0f), ImVec2(-FLT_MIN, 0), text.c_str());
        ImGui::PopStyleColor();
    } else if (!app.status.empty()) {
        label(app.status, STATUS_SIZE, theme::WEAK);
    }
}

void help() {
    space(SPACE_BEFORE_HELP);
    const float size = platform::DEFAULT_FONT_SIZE;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    label("Deux façons d'amener ta musique :", size, theme::HOT);
    label("• « Scanner un dossier… » : n'importe quel dossier de MP3, M4A, FLAC, WAV, AIFF… Chaque sous-dossier "
          "devient une playlist.",
          size, text);
    space(SPACE_BEFORE);
    label("• « Ouvrir l'XML… » : la bibliothèque iTunes / Musique, avec ses playlists. Pour créer l'XML :", size,
          theme::TEXT);
    label("• Mac (Musique) : Réglages › Avancé › cocher « Partager le fichier XML de la bibliothèque », ou Fichier › "
          "Bibliothèque › Exporter la bibliothèque…",
          size, text);
    label("• PC (iTunes) : Édition › Préférences › Avancé › « Partager le fichier XML de la bibliothèque iTunes ».",
          size, text);
    label("Tu peux aussi glisser le fichier XML ou un dossier sur la fenêtre.", size, text);
}

// --- playlists ---

const char* playlist_icon(std::size_t index, const library::Playlist& playlist) {
    if (index == 0) return "♫";
    return playlist.folder ? "▸" : "≡";
}

void playlists(App& app) {
    space(SPACE_BEFORE);
    theme::section("Playlists");
    const auto& lists = app.library->playlists;
    const float pitch = ImGui::GetTextLineHeightWithSpacing();
    const float height = std::min(static_cast<float>(lists.size()) * pitch - ImGui::GetStyle().ItemSpacing.y,
                                  PLAYLIST_SHARE * ImGui::GetContentRegionAvail().y);
    std::optional<std::size_t> clicked;
    if (ImGui::BeginChild("playlists", ImVec2(0, std::max(height, 1.0f)))) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(lists.size()), pitch);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const auto index = static_cast<std::size_t>(i);
                const library::Playlist& playlist = lists[index];
                // The name is drawn apart from the item so that no name is read as an identifier.
                ImGui::PushID(i);
                if (ImGui::Selectable("##liste", index == app.selected_playlist)) clicked = index;
                ImGui::PopID();
                const std::string text = fmt::format("{}{}  {}", std::string(4 * playlist.depth, ' '),
                                                     playlist_icon(index, playlist), playlist.name);
                const ImVec2 at(ImGui::GetItemRectMin().x + PLAYLIST_TEXT_INSET, ImGui::GetItemRectMin().y);
                ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                                    text.data() + text.size());
            }
        }
    }
    ImGui::EndChild();
    if (clicked) {
        app.selected_playlist = *clicked;
        app.filter_dirty = true;
    }
}

// --- track header ---

// The right-hand end of the header line: a small button ending at `right` and its note to its left,
// centred on the line `line`. Return: whether the button was clicked.
bool header_button(const ImRect& line, float right, const char* button, const char* tip, const std::string& note,
                   ImU32 note_colour) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 size = ImGui::CalcTextSize(button);
    const ImVec2 button_size(size.x + 2 * style.FramePadding.x, size.y);
    const float middle = line.GetCenter().y;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(right - button_size.x, middle - button_size.y / 2));
    const bool clicked = ImGui::SmallButton(button);
    tooltip(tip);
    theme::text_right_middle(*ImGui::GetWindowDrawList(), Family::Proportional, HEADER_NOTE_SIZE,
                             ImVec2(right - button_size.x - style.ItemSpacing.x, middle), note_colour, note);
    return clicked;
}

void tracks_header(App& app, Requests& requests) {
    space(SPACE_BEFORE);
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    theme::section(fmt::format("Morceaux · {}", app.filtered.size()));
    const ImRect line(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (app.bulk) {
        const std::string counter = fmt::format("analyse {} / {}", app.bulk->done, app.bulk->total);
        if (header_button(line, right, STOP_ANALYSIS_LABEL, STOP_TIP, counter, theme::HOT)) app.bulk->stop->store(true);
    } else if (header_button(line, right, ANALYSE_LABEL, ANALYSE_TIP, "double-clic → platine", theme::WEAK)) {
        requests.analyse = true;
    }
}

// --- track rows ---

void cover_placeholder(ImDrawList& list, ImVec2 min, ImVec2 max) {
    list.AddRectFilled(min, max, theme::EXTREME, 1);
    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    const float width = max.x - min.x;
    list.AddCircle(centre, 0.32f * width, theme::DARKER, 0, 1);
    list.AddCircleFilled(centre, 0.12f * width, theme::DARK);
}

// Draws a deck badge ("A" or "B") with its left edge at x, centred on `middle`.
void badge(ImDrawList& list, float x, float middle, const char* letter) {
    const ImVec2 min(x, middle - BADGE_SIDE / 2);
    const ImVec2 max(x + BADGE_SIDE, middle + BADGE_SIDE / 2);
    list.AddRectFilled(min, max, theme::ACCENT, 2);
    theme::text_centred(list, Family::Proportional, 11, ImVec2(x + BADGE_SIDE / 2, middle), theme::WHITE, letter);
}

void paint_row(App& app, const ImRect& area, std::size_t row, std::size_t index, bool hovered,
               std::optional<std::uint8_t> reference) {
    const library::Track& track = app.library->tracks[index];
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 fill = app.selected_track == index ? theme::DARK
                       : hovered                   ? theme::DARKER
                       : row % 2 == 1              ? theme::PANEL
                                                   : theme::BG;
    list.AddRectFilled(area.Min, area.Max, fill);

    const float first_line = area.Min.y + ROW_FIRST_LINE;
    const float second_line = area.Max.y - ROW_SECOND_LINE;
    const float text_right = area.Max.x - ROW_TEXT_RIGHT;
    theme::text_right_middle(list, Family::Monospace, 11, ImVec2(text_right, first_line), theme::WEAK,
                             duration_text(track.duration_ms));
    const RowTempo tempo = row_tempo(track, app.memory);
    if (!tempo.text.empty()) {
        const bool mixes = reference && tempo.key && key::compatible(*reference, *tempo.key);
        theme::text_right_middle(list, Family::Monospace, 10, ImVec2(text_right, second_line),
                                 mixes ? theme::HOT : theme::WEAK, tempo.text);
    }

    const ImVec2 cover_min(area.Min.x + COVER_INSET_X, area.Min.y + COVER_INSET_Y);
    const ImVec2 cover_max(cover_min.x + COVER_SIDE, cover_min.y + COVER_SIDE);
    if (const auto texture = app.covers.get(track)) {
        list.AddImage(*texture, cover_min, cover_max);
    } else {
        cover_placeholder(list, cover_min, cover_max);
    }

    float text_start = cover_max.x + BADGE_GAP;
    const float middle = area.GetCenter().y;
    for (const auto& [deck, letter] : {std::pair{0, "A"}, std::pair{1, "B"}}) {
        if (app.decks[deck].track != index) continue;
        badge(list, text_start, middle, letter);
        text_start += BADGE_STEP;
    }

    list.PushClipRect(ImVec2(text_start, area.Min.y), ImVec2(area.Max.x - ROW_TEXT_END, area.Max.y), true);
    const bool local = track.path.has_value();
    theme::text_left_middle(list, Family::Proportional, 13, ImVec2(text_start, first_line),
                            local ? theme::TEXT : theme::WEAK, local ? track.title : fmt::format("☁ {}", track.title));
    const std::string second = track.album.empty() ? track.artist : fmt::format("{} — {}", track.artist, track.album);
    theme::text_left_middle(list, Family::Proportional, 11, ImVec2(text_start, second_line), theme::WEAK, second);
    list.PopClipRect();
}

void row_menu(std::size_t index, Requests& requests) {
    if (!ImGui::BeginPopupContextItem("menu")) return;
    if (ImGui::MenuItem(PLAY_FROM_HERE_LABEL)) requests.row = RowAction{index, Load::List};
    ImGui::Separator();
    if (ImGui::MenuItem(LOAD_A_LABEL)) requests.row = RowAction{index, Load::A};
    if (ImGui::MenuItem(LOAD_B_LABEL)) requests.row = RowAction{index, Load::B};
    ImGui::Separator();
    if (ImGui::BeginMenu("MIDI : parcourir et charger")) {
        for (const midi::Action& action : LEARNABLE_FROM_ROWS) {
            const std::string item = fmt::format("Apprendre : {}", midi::midi_label(action));
            if (ImGui::MenuItem(item.c_str())) requests.learn = action;
        }
        ImGui::EndMenu();
    }
    ImGui::EndPopup();
}

void track_row(App& app, std::size_t row, std::optional<std::uint8_t> reference, Requests& requests) {
    const std::size_t index = app.filtered[row];
    if (index >= app.library->tracks.size()) return;
    const library::Track& track = app.library->tracks[index];
    ImGui::PushID(static_cast<int>(row));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, TRACK_ROW_HEIGHT);
    const bool clicked = ImGui::InvisibleButton("##piste", size);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        requests.row = RowAction{index, Load::Auto};
    } else if (clicked) {
        requests.row = RowAction{index, Load::None};
    }
    if (track.path && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        const library::TrackDrag drag{index, app.library_generation};
        ImGui::SetDragDropPayload(TRACK_DRAG_PAYLOAD, &drag, sizeof drag);
        ImGui::EndDragDropSource();
    }
    row_menu(index, requests);
    paint_row(app, ImRect(min, ImVec2(min.x + size.x, min.y + size.y)), row, index, hovered, reference);
    ImGui::PopID();
}

void track_list(App& app, std::optional<std::uint8_t> reference, Requests& requests) {
    if (app.scroll_to_row) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, scroll_offset(*app.scroll_to_row)));
        app.scroll_to_row.reset();
    }
    if (ImGui::BeginChild("tracks")) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(app.filtered.size()), TRACK_ROW_HEIGHT + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                track_row(app, static_cast<std::size_t>(row), reference, requests);
            }
        }
    }
    ImGui::EndChild();
}

void carry_out(App& app, const platform::Context& context, const Requests& requests) {
    // Already-analysed files are left out; with none left the status says so.
    if (requests.analyse && app.library) app.bulk_start(context);
    // Learn mode is left as it is: the next usable message binds the action all the same.
    if (requests.learn) app.midi.learn = *requests.learn;
    if (!requests.row) return;
    const RowAction& action = *requests.row;
    app.selected_track = action.track;
    if (action.load == Load::None) return;
    if (action.load == Load::List) {
        app.queue_shown_list(action.track, context);
        return;
    }
    const std::size_t deck = action.load == Load::A ? 0 : action.load == Load::B ? 1 : auto_deck(app);
    app.queue_end();
    // A playing deck refuses, with its reason in the status.
    app.load_into(deck, action.track, context, false);
}

}  // namespace

std::optional<std::size_t> reference_deck(const App& app) {
    const float a = app.audibility(0);
    const float b = app.audibility(1);
    if (a >= 0) return b > a ? 1 : 0;
    if (b >= 0) return 1;
    if (app.decks[0].loaded) return 0;
    if (app.decks[1].loaded) return 1;
    return std::nullopt;
}

std::optional<std::uint8_t> reference_key(const App& app) {
    const auto deck = reference_deck(app);
    if (!deck || !app.decks[*deck].loaded) return std::nullopt;
    const auto key = app.decks[*deck].loaded->key;
    return key && *key < 24 ? key : std::nullopt;
}

std::size_t auto_deck(const App& app) {
    for (std::size_t deck = 0; deck < 2; ++deck) {
        if (!app.decks[deck].loaded && !app.decks[deck].loading) return deck;
    }
    return app.audibility(0) >= app.audibility(1) ? 1 : 0;
}

float scroll_offset(std::size_t row) {
    return std::max(static_cast<float>(row) * TRACK_ROW_HEIGHT - 3 * TRACK_ROW_HEIGHT, 0.0f);
}

std::string duration_text(std::uint64_t duration_ms) {
    const std::uint64_t seconds = duration_ms / 1000;
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

RowTempo row_tempo(const library::Track& track, const memory::Memory& memory) {
    const memory::Memo* memo = nullptr;
    if (track.path) {
        if (auto it = memory.entries.find(*track.path); it != memory.entries.end()) memo = &it->second.memo;
    }
    std::optional<double> bpm;
    if (memo && memo->bpm) {
        bpm = memo->bpm;
    } else if (track.bpm) {
        bpm = static_cast<double>(*track.bpm);
    }
    RowTempo out;
    const std::string tempo = bpm ? fmt::format("{:.1f}", *bpm) : std::string();
    if (memo && memo->key && *memo->key < 24) out.key = memo->key;
    out.text = out.key ? fmt::format("{} {:>3}", tempo, key::camelot(*out.key)) : tempo;
    return out;
}

void App::library_panel(platform::Context& context) {
    theme::section(library && platform::is_folder(library->source) ? "Bibliothèque · dossier" : "Bibliothèque");
    toolbar(*this, context);
    search_field(*this);
    progress_or_status(*this);
    if (!library) {
        help();
        return;
    }
    queue_bar(context);
    Requests requests;
    playlists(*this);
    tracks_header(*this, requests);
    const auto reference = reference_key(*this);
    track_list(*this, reference, requests);
    carry_out(*this, context, requests);
}

}  // namespace app
