// The first row of a deck column: the cover (or a drawn record) with the deck's letter, and which
// deck the room hears, the title, the artist and the album beside it.

#include "ui/deck_header.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "midi/action.h"
#include "theme/draw_text.h"
#include "theme/palette.h"
#include "ui/layout.h"

namespace app {

std::string_view deck_tag(const App& app, std::size_t deck) {
    const float a = app.audibility(0);
    const float b = app.audibility(1);
    if (a < 0 && b < 0) return {};
    // A tie goes to deck A.
    const bool heard = deck == 0 ? a >= b : b > a;
    return heard ? TAG_HEARD : TAG_NEXT;
}

namespace {

void draw_vinyl(ImDrawList& list, const ImRect& square) {
    list.AddRectFilled(square.Min, square.Max, theme::EXTREME);
    const ImVec2 centre = square.GetCenter();
    const float half = COVER_SIDE / 2;
    for (float share : {0.28f, 0.44f, 0.60f, 0.76f}) list.AddCircle(centre, share * half, theme::DARKER, 0, 1);
    list.AddCircleFilled(centre, 0.24f * half, theme::DARK);
}

// The cover square: the cover or a drawn record, its outline, the deck's badge.
void draw_cover(ImDrawList& list, const ImRect& square, const Deck& deck, std::size_t index, bool playing) {
    list.PushClipRect(square.Min, square.Max, true);
    if (deck.cover && deck.cover->id != nullptr) {
        list.AddImage(deck.cover->id, square.Min, square.Max, ImVec2(0, 0), ImVec2(1, 1), theme::WHITE);
    } else {
        draw_vinyl(list, square);
    }
    // On the square's outermost pixels: the toolkit centres a stroke half a pixel inside the rectangle.
    list.AddRect(square.Min, square.Max, theme::BORDER, 0, ImDrawFlags_None, 1);
    const ImRect badge(square.Min, ImVec2(square.Min.x + BADGE_SIDE, square.Min.y + BADGE_SIDE));
    list.AddRectFilled(badge.Min, badge.Max, playing ? theme::ACCENT : theme::DARK);
    theme::text_centred(list, platform::Family::Proportional, BADGE_TEXT_SIZE, badge.GetCenter(), theme::WHITE,
                        index == 0 ? "A" : "B");
    list.PopClipRect();
}

// The album of the deck's track, when the library still holds it and it names one.
std::string_view album(const App& app, const Deck& deck) {
    if (!deck.track || !app.library || *deck.track >= app.library->tracks.size()) return {};
    return app.library->tracks[*deck.track].album;
}

}  // namespace

void App::deck_header(std::size_t index) {
    const Deck& deck = decks[index];
    ImGui::PushID("en-tête");

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect square(origin, ImVec2(origin.x + COVER_SIDE, origin.y + COVER_SIDE));
    const bool clicked = ImGui::InvisibleButton("pochette", square.GetSize());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clic droit : MIDI « charger le morceau choisi »");
    // The square has no action of its own: it is where the deck's load is learned.
    learnable(ui::item_response(clicked), {midi::Action::Load, index});
    draw_cover(*ImGui::GetWindowDrawList(), square, deck, index, deck_playing(index));

    ImGui::SameLine();
    ImGui::BeginGroup();
    ui::space(TEXT_TOP_SPACE);
    if (const std::string_view tag = deck_tag(*this, index); !tag.empty()) {
        ui::label(tag, TAG_SIZE, theme::HOT, platform::Family::Bold);
    }
    ui::label_cut(deck.title.empty() ? EMPTY_DECK_TITLE : deck.title, TITLE_SIZE, theme::TEXT, platform::Family::Bold);
    ui::label_cut(deck.artist, platform::DEFAULT_FONT_SIZE, theme::WEAK);
    if (const std::string_view name = album(*this, deck); !name.empty()) ui::label_cut(name, ALBUM_SIZE, theme::WEAK);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace app
