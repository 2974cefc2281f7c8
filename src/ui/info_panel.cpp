// The track information panel: what plays now (the cover or a drawn record, the title, artist,
// album and a line of year, genre and analysed tempo), then the album of the selected track, or of
// the playing one, as rows that select a track, load it onto a deck by a double-click, or play the
// whole album in simple playback. The panel keeps nothing between frames.

#include "ui/info_panel.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "theme/palette.h"
#include "theme/section.h"
#include "theme/toggle.h"
#include "ui/layout.h"

namespace app {

std::optional<std::size_t> info_deck(const App& app) {
    const float a = app.audibility(0);
    const float b = app.audibility(1);
    if (a < 0 && b < 0) {
        if (app.decks[0].loaded) return 0;
        if (app.decks[1].loaded) return 1;
        return std::nullopt;
    }
    return a < b ? 1 : 0;
}

std::size_t album_row_deck(const App& app) {
    const auto empty = [&](std::size_t d) { return !app.decks[d].loaded && !app.decks[d].loading; };
    if (empty(0)) return 0;
    if (empty(1)) return 1;
    return app.audibility(0) >= app.audibility(1) ? 1 : 0;
}

std::string album_row_text(std::optional<std::int64_t> number, const std::string& title) {
    const std::string shown = number ? fmt::format("{:>2}", *number) : std::string("  ");
    return fmt::format("{}  {}", shown, title);
}

namespace {

void draw_record(ImDrawList& list, const ImRect& square) {
    const float side = square.GetWidth();
    const ImVec2 centre = square.GetCenter();
    list.AddRectFilled(square.Min, square.Max, theme::EXTREME);
    for (int k = 0; k < 6; ++k) list.AddCircle(centre, (0.10f + 0.06f * static_cast<float>(k)) * side, theme::DARKER, 0, 1);
    list.AddCircleFilled(centre, 0.08f * side, theme::DARK);
    list.AddCircleFilled(centre, 3, theme::EXTREME);
}

// The section title, then the cover square as wide as the panel.
void now_playing(const App& app, std::optional<std::size_t> deck) {
    const char* title = "En lecture";
    if (deck == 0 && app.deck_playing(0)) title = "En lecture · platine A";
    if (deck == 1 && app.deck_playing(1)) title = "En lecture · platine B";
    theme::section(title);

    const float side = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    const ImRect square(origin, ImVec2(origin.x + side, origin.y + side));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const auto& cover = deck ? app.decks[*deck].cover : std::nullopt;
    if (cover && cover->id != nullptr) {
        // Painted over the whole square, whatever its shape.
        list.AddImage(cover->id, square.Min, square.Max, ImVec2(0, 0), ImVec2(1, 1), theme::WHITE);
    } else {
        draw_record(list, square);
    }
}

// Title, artist, album, and year · genre · tempo of the panel deck's track.
void track_details(const library::Track& track, const Deck& deck) {
    ui::space(6);
    ui::label(track.title, INFO_TITLE_SIZE, theme::TEXT, platform::Family::Bold);
    ui::label(track.artist, INFO_ARTIST_SIZE, theme::HOT);
    ui::label(track.album, platform::DEFAULT_FONT_SIZE, theme::WEAK);
    std::vector<std::string> parts;
    if (track.year) parts.push_back(fmt::format("{}", *track.year));
    if (!track.genre.empty()) parts.push_back(track.genre);
    if (const auto bpm = known_bpm(deck)) parts.push_back(fmt::format("{:.1f} BPM détectés", *bpm));
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : " · ") + part;
    // Drawn even when empty: the album list keeps its place.
    ui::label(line, INFO_DETAILS_SIZE, theme::WEAK);
}

// `text` on one line, cut with an ellipsis when it does not fit, the whole of it then shown as the
// tooltip.
void header_label(const std::string& text) {
    ImGui::PushFont(platform::font(platform::Family::Bold, INFO_DETAILS_SIZE));
    const bool cut = ImGui::CalcTextSize(text.c_str()).x > ImGui::GetContentRegionAvail().x;
    ImGui::PopFont();
    ui::label_cut(text, INFO_DETAILS_SIZE, theme::HOT, platform::Family::Bold);
    if (cut && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace

void App::info_panel(const platform::Context& context) {
    const std::optional<std::size_t> deck = info_deck(*this);
    now_playing(*this, deck);
    if (!library) return;

    std::optional<std::size_t> album_track = selected_track;
    if (deck) {
        const Deck& d = decks[*deck];
        if (d.track && *d.track < library->tracks.size()) {
            track_details(library->tracks[*d.track], d);
            if (!album_track) album_track = d.track;
        }
    }
    if (!album_track || *album_track >= library->tracks.size()) return;
    const std::size_t t = *album_track;
    const std::vector<std::size_t> album = library->album_of(t);

    ui::space(8);
    const theme::Response play_album =
        theme::icon_toggle(false, theme::ICON_PLAY, PLAY_ALBUM, ImVec2(PLAY_ALBUM_WIDTH, PLAY_ALBUM_HEIGHT));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", PLAY_ALBUM_TIP);
    ImGui::SameLine();
    header_label(fmt::format("ALBUM · {}", theme::upper(library->tracks[t].album)));

    std::optional<std::size_t> clicked;
    std::optional<std::size_t> double_clicked;
    ImGui::BeginChild(INFO_ALBUM_LIST);
    ImGui::PushFont(platform::font(platform::Family::Proportional, INFO_ROW_SIZE));
    for (std::size_t row = 0; row < album.size(); ++row) {
        const std::size_t j = album[row];
        const library::Track& track = library->tracks[j];
        ImGui::PushID(static_cast<int>(row));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The text is drawn over the row, so that a title is never read as a widget label.
        const bool pressed = ImGui::Selectable("##rangée", selected_track == j, ImGuiSelectableFlags_AllowDoubleClick);
        if (pressed) (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ? double_clicked : clicked) = j;
        const bool on_deck = decks[0].track == j || decks[1].track == j;
        const std::string text = album_row_text(track.track_number, track.title);
        ImGui::GetWindowDrawList()->AddText(at, on_deck ? theme::HOT : theme::TEXT, text.data(), text.data() + text.size());
        ImGui::PopID();
    }
    ImGui::PopFont();
    ImGui::EndChild();

    if (clicked) selected_track = clicked;
    if (double_clicked) {
        const std::size_t target = album_row_deck(*this);
        queue_end();
        load_into(target, *double_clicked, context, false);
    }
    if (play_album.clicked) {
        std::optional<std::size_t> start;
        if (selected_track && std::find(album.begin(), album.end(), *selected_track) != album.end()) start = selected_track;
        queue_start(fmt::format("Album « {} »", library->tracks[t].album), album, start, context);
    }
}

}  // namespace app
