#include "ui/centre.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_fixture.h"
#include "app/drag_label.h"
#include "support/drawn_shapes.h"
#include "support/drawn_text.h"
#include "theme/palette.h"
#include "ui/drop_zone.h"
#include "ui/panels.h"

namespace {

using test_support::DrawnText;

// The scroll area of the decks, inside the centre panel.
ImGuiWindow* decks_area() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).starts_with(std::string(app::CENTRE_PANEL) + "/" + app::DECKS_AREA)) {
            return window;
        }
    }
    ADD_FAILURE() << "no scroll area";
    return nullptr;
}

std::vector<DrawnText> texts_of(const ImDrawList& list, std::string_view text) {
    std::vector<DrawnText> out;
    for (const auto& t : test_support::drawn_texts(list)) {
        if (t.text == test_support::squeezed(text)) out.push_back(t);
    }
    return out;
}

TEST(DeckColumnWidth, HalfOfWhatTheMixerLeavesButNeverUnder250) {
    struct Case {
        float available, width;
    };
    for (const Case& c : {Case{970, 369}, Case{1262, 515}, Case{732, 250}, Case{270, 250}}) {
        EXPECT_FLOAT_EQ(app::deck_column_width(c.available, 6), c.width) << c.available;
    }
}

TEST(Centre, DeckAMixerAndDeckBSideBySide) {
    app_test::Frames frames;
    app::App app;
    // The first frames lay the row out beside the vertical scroll bar at once, with nothing to
    // scroll sideways: a window repainted only on events may show any of them for long.
    for (int i = 0; i < 2; ++i) {
        frames.frame(app);
        ASSERT_NE(decks_area(), nullptr);
        EXPECT_EQ(decks_area()->ScrollMax.x, 0) << "frame " << i;
    }
    ImGuiWindow* area = decks_area();
    ASSERT_NE(area, nullptr);
    // The centre panel: 990 wide from x 330, margin 10.
    const float left = 330 + 10;
    EXPECT_FLOAT_EQ(area->Pos.x, left);
    EXPECT_FLOAT_EQ(area->Size.x, 970) << "the area keeps the whole centre";
    const float inner = area->InnerRect.GetWidth();
    EXPECT_EQ(inner, 970 - ImGui::GetStyle().ScrollbarSize) << "the vertical scroll bar is always there";
    const float deck = app::deck_column_width(inner, 6);

    // Each column's content starts 9 points inside its frame; the title follows the 84-point cover.
    const auto titles = texts_of(*area->DrawList, "Platine vide");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_NEAR(titles[0].bounds.Min.x, left + 9 + 84 + 6, 1.5);
    EXPECT_NEAR(titles[1].bounds.Min.x, left + deck + 6 + app::MIXER_COLUMN_WIDTH + 6 + 9 + 84 + 6, 1.5);
    const auto mixer = texts_of(*area->DrawList, "MIXER");
    ASSERT_EQ(mixer.size(), 1u);
    EXPECT_NEAR(mixer[0].bounds.GetCenter().x, left + deck + 6 + app::MIXER_COLUMN_WIDTH / 2, 1);
    EXPECT_EQ(area->ScrollMax.x, 0) << "no sideways scrolling when the row fits";

    // The frames: deck columns filled BG, the mixer PANEL, all outlined BORDER, from the top of the area.
    const auto has = [&](ImU32 colour, ImVec2 at) {
        for (const ImDrawVert& v : area->DrawList->VtxBuffer) {
            if (v.col == colour && std::abs(v.pos.x - at.x) < 0.6f && std::abs(v.pos.y - at.y) < 0.6f) return true;
        }
        return false;
    };
    const float top = area->Pos.y;
    EXPECT_TRUE(has(theme::BG, ImVec2(left, top)));
    EXPECT_TRUE(has(theme::BG, ImVec2(left + deck, top)));
    EXPECT_TRUE(has(theme::PANEL, ImVec2(left + deck + 6, top)));
    EXPECT_TRUE(has(theme::PANEL, ImVec2(left + deck + 6 + app::MIXER_COLUMN_WIDTH, top)));
    EXPECT_TRUE(has(theme::BG, ImVec2(left + 2 * deck + app::MIXER_COLUMN_WIDTH + 12, top)));
}

TEST(Centre, TooNarrowAWindowScrollsSideways) {
    app_test::Frames frames;
    ImGui::GetIO().DisplaySize = ImVec2(900, 700);
    app::App app;
    for (int i = 0; i < 3; ++i) frames.frame(app);
    ImGuiWindow* area = decks_area();
    ASSERT_NE(area, nullptr);
    // 900 − 330 − 280 − 2 × 10.
    EXPECT_FLOAT_EQ(area->Size.x, 270) << "the area keeps the centre's size";
    EXPECT_FLOAT_EQ(area->ContentSize.x, 250 + 6 + 220 + 6 + 250);
    EXPECT_GT(area->ScrollMax.x, 0) << "deck B can be reached";
}

// A library track dragged from outside the decks (an outside source, as the browser's rows are),
// with the pointer held at `at`.
struct DropRig {
    DropRig() {
        app.library.emplace();
        app.library->tracks.resize(3);
        app.library->tracks[2].title = "Basse fréquence";
        app.library->tracks[2].path = "/musique/basse.wav";
        app.library_generation = 4;
    }

    void with_engine(bool a_plays) {
        app_test::set_playing(spy.engine, 0, a_plays);
        app.engine = std::move(spy.engine);
    }

    // Frames with the track dragged and the button held at `at`.
    void hold(ImVec2 at, std::uint64_t generation = 4) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = true;
        drag = library::TrackDrag{2, generation};
        for (int i = 0; i < 3; ++i) frames.frame(app, false, false, [this] { source(); });
    }

    // The frame in which the button is let go (a load it starts is still under way after it).
    void release() {
        ImGui::GetIO().MouseDown[0] = false;
        frames.frame(app, false, false, [this] { source(); });
    }

    void source() {
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern | ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
            ImGui::SetDragDropPayload(app::TRACK_DRAG_PAYLOAD, &drag, sizeof drag);
            ImGui::EndDragDropSource();
        }
    }

    app_test::Frames frames;
    app::App app;
    app_test::SpyEngine spy = app_test::spy_engine();
    library::TrackDrag drag;
};

// Deck A's column and deck B's, at 1600 × 940.
const ImVec2 OVER_A(500, 200);
const ImVec2 OVER_B(1100, 200);
const ImVec2 OVER_MIXER(820, 200);

TEST(DropZone, HighlightsTheDeckUnderADraggedTrack) {
    struct Case {
        const char* name;
        ImVec2 at;
        bool a_plays;
        std::uint64_t generation;
        std::optional<std::string> text;
        unsigned alpha;
        ImU32 outline;
    };
    for (const Case& c :
         {Case{"free deck A", OVER_A, false, 4, "Charger sur la platine A", 50, theme::HOT},
          Case{"playing deck A", OVER_A, true, 4, "Platine A en lecture", 20, theme::WEAK},
          Case{"deck B beside a playing A", OVER_B, true, 4, "Charger sur la platine B", 50, theme::HOT},
          Case{"over the mixer", OVER_MIXER, false, 4, std::nullopt, 0, 0},
          Case{"a drag from an earlier library", OVER_A, false, 3, std::nullopt, 0, 0}}) {
        SCOPED_TRACE(c.name);
        DropRig rig;
        rig.with_engine(c.a_plays);
        rig.hold(c.at, c.generation);
        const ImDrawList& layer = *ImGui::GetForegroundDrawList();
        const auto texts = test_support::drawn_texts(layer);
        const auto find = [&](std::string_view text) { return test_support::find_text(texts, text); };
        EXPECT_EQ(find("Charger sur la platine A") != nullptr, c.text == "Charger sur la platine A");
        EXPECT_EQ(find("Platine A en lecture") != nullptr, c.text == "Platine A en lecture");
        EXPECT_EQ(find("Charger sur la platine B") != nullptr, c.text == "Charger sur la platine B");
        if (!c.text) continue;
        EXPECT_EQ(find(*c.text)->colour, theme::WHITE);
        ImRect fill(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        int outline = 0;
        for (const ImDrawVert& v : layer.VtxBuffer) {
            if (v.col == theme::with_alpha(theme::ACCENT, c.alpha)) fill.Add(v.pos);
            outline += v.col == c.outline;
        }
        EXPECT_TRUE(fill.Contains(c.at)) << "the fill covers the column";
        EXPECT_GT(fill.GetWidth(), 300);
        EXPECT_GT(outline, 0);
        // The outline covers the zone's outermost pixels, as many as it is thick: its path lies half
        // its thickness inside the fill's edges.
        // (The toolkit may also outline, smaller, a drop target inside the deck.)
        std::optional<ImRect> zone;
        for (const auto& drawn : test_support::drawn_outlines(layer, static_cast<int>(app::DROP_OUTLINE))) {
            if (drawn.colour != c.outline) continue;
            if (!zone || drawn.path.GetArea() > zone->GetArea()) zone = drawn.path;
        }
        ASSERT_TRUE(zone);
        const float half = app::DROP_OUTLINE / 2;
        EXPECT_NEAR(zone->Min.x, fill.Min.x + half, 0.01f);
        EXPECT_NEAR(zone->Min.y, fill.Min.y + half, 0.01f);
        EXPECT_NEAR(zone->Max.x, fill.Max.x - half, 0.01f);
        EXPECT_NEAR(zone->Max.y, fill.Max.y - half, 0.01f);
        EXPECT_TRUE(fill.Contains(find(*c.text)->bounds.GetCenter()));
    }
}

TEST(DropZone, DroppingLoadsTheTrackOntoAFreeDeck) {
    DropRig rig;
    rig.with_engine(true);
    rig.app.queue.emplace();
    rig.hold(OVER_B);
    rig.release();
    EXPECT_EQ(rig.app.selected_track, 2u);
    EXPECT_FALSE(rig.app.queue) << "simple playback ends";
    EXPECT_TRUE(rig.app.decks[1].loading);
    EXPECT_EQ(rig.app.decks[1].title, "Basse fréquence");
    EXPECT_EQ(rig.app.decks[1].track, 2u);
    EXPECT_FALSE(rig.app.decks[0].loading);
}

TEST(DropZone, APlayingDeckRefusesTheDropButTheTrackIsSelected) {
    DropRig rig;
    rig.with_engine(true);
    rig.app.queue.emplace();
    rig.hold(OVER_A);
    rig.release();
    EXPECT_EQ(rig.app.selected_track, 2u);
    EXPECT_FALSE(rig.app.queue);
    EXPECT_FALSE(rig.app.decks[0].loading);
    EXPECT_FALSE(rig.app.decks[0].track) << "the deck is left as it was";
    EXPECT_EQ(rig.app.status, "La platine A joue : arrête-la avant d'y charger un morceau.");
}

TEST(DropZone, AStaleDropIsRefused) {
    DropRig rig;
    rig.with_engine(false);
    rig.hold(OVER_A, 3);
    rig.release();
    EXPECT_FALSE(rig.app.selected_track);
    EXPECT_FALSE(rig.app.decks[0].loading);
}

}  // namespace
