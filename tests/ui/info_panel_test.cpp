/*
 * Tests how the info panel picks a deck, lists an album and acts on clicks. The free functions
 * info_deck, album_row_deck and album_row_text are checked on bare app state, without drawing. The
 * InfoPanel fixture fills a five-track library and registers the panel for drawing. Each of its
 * tests then sets deck, selection or queue state and runs a frame. It then reads the drawn texts,
 * colours and rectangles, or clicks rows and buttons and checks the app state that results.
 */
#include "ui/info_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "theme/palette.h"
#include "ui/panel_rig.h"

namespace {

constexpr float WIDTH = 260;

// The deck a load result leaves, with a track of the library.
void loaded(app::App& app, std::size_t deck, std::optional<std::size_t> track) {
    // app_test::track(124.0, …) carries the tempo that the details line prints as "124.0 BPM
    // détectés".
    app.decks[deck].loaded = app_test::track(124.0, 0, 1);
    // Library index of the deck's track; the deck-choice tests pass nullopt because their outcome
    // rests only on loaded, playing and crossfader.
    app.decks[deck].track = track;
}

// One info_deck case: engine says whether with_engine runs, deck is the expected result, and title
// is the header text expected on screen.
struct DeckCase {
    const char* name;
    bool engine;
    bool a_loaded, b_loaded;
    bool a_plays, b_plays;
    float crossfader;
    std::optional<std::size_t> deck;
    const char* title;
};

class InfoDeck : public testing::TestWithParam<DeckCase> {};

// A tie at crossfader 0.5 goes to A, while 0.7 favours B. Without an engine the header drops the
// deck name, even though info_deck still returns 0.
TEST_P(InfoDeck, ShowsTheDeckTheRoomHears) {
    const DeckCase& c = GetParam();
    ui_test::PanelRig rig;
    app_test::set_playing(rig.engine(), 0, c.a_plays);
    app_test::set_playing(rig.engine(), 1, c.b_plays);
    if (c.engine) rig.with_engine();
    rig.app.crossfader = c.crossfader;
    if (c.a_loaded) loaded(rig.app, 0, std::nullopt);
    if (c.b_loaded) loaded(rig.app, 1, std::nullopt);

    EXPECT_EQ(app::info_deck(rig.app), c.deck);
    rig.draw(WIDTH, [&] { rig.app.info_panel(rig.context); });
    rig.frame();
    const auto title = rig.text(c.title);
    // The header is drawn in HOT in every case, whatever it reads.
    EXPECT_EQ(title.colour, theme::HOT);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoDeck,
    testing::Values(DeckCase{"nothing_plays_B_loaded", true, false, true, false, false, 0.5f, 1, "EN LECTURE"},
                    DeckCase{"tie_goes_to_A", true, true, true, true, true, 0.5f, 0, "EN LECTURE · PLATINE A"},
                    DeckCase{"B_louder", true, true, true, true, true, 0.7f, 1, "EN LECTURE · PLATINE B"},
                    DeckCase{"A_plays_crossfaded_away", true, true, true, true, false, 1.0f, 0,
                             "EN LECTURE · PLATINE A"},
                    DeckCase{"no_engine_A_loaded", false, true, true, true, true, 1.0f, 0, "EN LECTURE"},
                    DeckCase{"nothing_loaded", true, false, false, false, false, 0.5f, std::nullopt, "EN LECTURE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Worked cases: A loading counts as occupied, so an empty B gets the row. With both playing, the
// tie at 0.5 goes to B here, the opposite of info_deck, and at 0.8 B is louder so A gets it. With
// both stopped, B gets it.
TEST(AlbumRowDeck, AnEmptyDeckFirstThenTheQuieterOne) {
    struct Case {
        const char* name;
        bool a_loaded, a_loading, b_loaded;
        bool a_plays, b_plays;
        float crossfader;
        std::size_t deck;
    };
    for (const Case& c : {Case{"A empty", false, false, true, false, true, 1.0f, 0},
                          Case{"A loading, B empty", false, true, false, false, false, 0.5f, 1},
                          Case{"A loud", true, false, true, true, false, 0.0f, 1},
                          Case{"B louder than A", true, false, true, true, true, 0.8f, 0},
                          Case{"both stopped", true, false, true, false, false, 0.5f, 1},
                          Case{"tie", true, false, true, true, true, 0.5f, 1}}) {
        ui_test::PanelRig rig;
        rig.with_engine();
        app_test::set_playing(rig.engine(), 0, c.a_plays);
        app_test::set_playing(rig.engine(), 1, c.b_plays);
        rig.app.crossfader = c.crossfader;
        if (c.a_loaded) loaded(rig.app, 0, std::nullopt);
        rig.app.decks[0].loading = c.a_loading;
        if (c.b_loaded) loaded(rig.app, 1, std::nullopt);
        EXPECT_EQ(app::album_row_deck(rig.app), c.deck) << c.name;
    }
}

// The number fills two columns, then two spaces follow. No number gives four spaces, and 120
// overflows the two columns rather than being cut.
TEST(AlbumRowText, NumberRightAlignedInTwoCharacters) {
    EXPECT_EQ(app::album_row_text(7, "Sept"), " 7  Sept");
    EXPECT_EQ(app::album_row_text(std::nullopt, "Sans numéro"), "    Sans numéro");
    EXPECT_EQ(app::album_row_text(120, "Cent vingt"), "120  Cent vingt");
}

class InfoPanel : public testing::Test {
protected:
    InfoPanel() {
        rig.with_engine();
        // The library must exist before add pushes tracks into it.
        rig.app.library.emplace();
        // Album "Pavés" (tracks 0..2, stored out of order), another album, a track without one.
        add("Deux", "Pavés", 2, 2019, "House");
        add("Un", "Pavés", 1, 2019, "");
        add("Trois", "Pavés", 3, 2019, "House");
        add("Sept", "Autre", 7, std::nullopt, "");
        add("Seul", "", std::nullopt, std::nullopt, "");
        // Only registers the panel; each test sets its state and then calls rig.frame() to draw
        // it.
        rig.draw(WIDTH, [this] { rig.app.info_panel(rig.context); });
    }

    void add(const std::string& title, const std::string& album, std::optional<std::int64_t> number,
             std::optional<std::int64_t> year, const std::string& genre) {
        library::Track t;
        t.title = title;
        t.artist = "Céleste Orange";
        t.album = album;
        t.track_number = number;
        t.year = year;
        t.genre = genre;
        t.path = "/musique/" + title + ".flac";
        rig.app.library->tracks.push_back(std::move(t));
    }

    // The texts of the album list, in its own scroll area, from the top.
    std::vector<test_support::DrawnText> rows() const {
        // The album list is a child window whose name contains INFO_ALBUM_LIST; with no such
        // window the result is empty.
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (window->ParentWindow != nullptr && std::string(window->Name).find(app::INFO_ALBUM_LIST) != std::string::npos) {
                return test_support::drawn_texts(*window->DrawList);
            }
        }
        return {};
    }
    test_support::DrawnText row(std::string_view text) const {
        for (const auto& r : rows()) {
            // Drawn texts carry no spaces (row_texts gives "1Un"), so the wanted text is squeezed
            // the same way before comparing.
            if (r.text == test_support::squeezed(text)) return r;
        }
        // A non-fatal failure: the empty DrawnText returned lets the caller's checks fail on their
        // own.
        ADD_FAILURE() << "no row \"" << text << "\"";
        return {};
    }
    std::vector<std::string> row_texts() const {
        std::vector<std::string> out;
        for (const auto& r : rows()) out.push_back(r.text);
        return out;
    }

    ui_test::PanelRig rig;
};

TEST_F(InfoPanel, NothingLoadedNothingSelectedShowsTheTitleAndARecord) {
    rig.frame();
    // With nothing loaded or selected, the title is the only text drawn.
    ASSERT_EQ(rig.texts().size(), 1u);
    EXPECT_EQ(rig.texts()[0].text, "ENLECTURE");
    const ImRect ground = rig.ui.bounds(theme::EXTREME);
    EXPECT_GT(ground.Min.y, rig.texts()[0].bounds.Max.y) << "under the title";
    EXPECT_NEAR(ground.GetWidth(), WIDTH, 0.5) << "a square as wide as the panel";
    EXPECT_NEAR(ground.GetHeight(), WIDTH, 0.5);
    const ImVec2 centre = ground.GetCenter();
    const ImRect middle(ImVec2(centre.x - 0.1f * WIDTH, centre.y - 0.1f * WIDTH),
                        ImVec2(centre.x + 0.1f * WIDTH, centre.y + 0.1f * WIDTH));
    // The label disc's diameter is 2 × 0.08 × 260 = 41.6 points, looked for only within ±26 points
    // of the square's centre.
    EXPECT_NEAR(rig.ui.bounds(theme::DARK, middle).GetWidth(), 2 * 0.08f * WIDTH, 1.5) << "the label disc";
    // The outer groove is 2 × 0.40 × 260 = 208 points across.
    EXPECT_NEAR(rig.ui.bounds(theme::DARKER, ui_test::grown(ground)).GetWidth(), 2 * 0.40f * WIDTH, 3) << "the outer groove";
    EXPECT_FALSE(rows().size()) << "no album list";
}

TEST_F(InfoPanel, TheDecksTrackWithItsDetailsAndAlbum) {
    // Deck B holds track 2, "Trois", of album "Pavés".
    loaded(rig.app, 1, 2);
    rig.frame();
    const auto title = rig.text("Trois");
    EXPECT_EQ(title.colour, theme::TEXT);
    EXPECT_EQ(rig.text("Céleste Orange").colour, theme::HOT);
    EXPECT_EQ(rig.text("Pavés").colour, theme::WEAK);
    EXPECT_EQ(rig.text("2019 · House · 124.0 BPM détectés").colour, theme::WEAK);
    EXPECT_LT(title.bounds.Max.y, rig.text("Céleste Orange").bounds.Min.y);
    EXPECT_EQ(rig.text("ALBUM · PAVÉS").colour, theme::HOT);
    // The rows follow track_number, although the library stores the album's tracks as 2, 1, 3.
    EXPECT_EQ(row_texts(), (std::vector<std::string>{"1Un", "2Deux", "3Trois"})) << "in album order";
    // The row of the track on a deck is drawn in HOT.
    EXPECT_EQ(row("3  Trois").colour, theme::HOT) << "on a deck";
    EXPECT_EQ(row("1  Un").colour, theme::TEXT);
}

TEST_F(InfoPanel, DetailsLineWithoutGenreOrTempo) {
    loaded(rig.app, 0, 1);
    // Track 1 has an empty genre; with its tempo gone too, the details line holds only the year.
    rig.app.decks[0].loaded->bpm.reset();
    rig.frame();
    EXPECT_TRUE(rig.shows("2019"));
    EXPECT_FALSE(rig.shows("BPM"));
}

TEST_F(InfoPanel, TheSelectionChoosesTheAlbum) {
    loaded(rig.app, 0, 2);
    // Track 3 is "Sept" of album "Autre"; the selection chooses the album while the header keeps
    // the deck's track.
    rig.app.selected_track = 3;
    rig.frame();
    EXPECT_TRUE(rig.shows("Trois")) << "the deck's track is still shown";
    EXPECT_TRUE(rig.shows("ALBUM · AUTRE"));
    EXPECT_EQ(row_texts(), (std::vector<std::string>{"7Sept"}));
}

TEST_F(InfoPanel, ASelectedTrackWithoutAlbumIsAListOfItself) {
    rig.app.selected_track = 4;
    rig.frame();
    // An empty album name still gives the header with nothing after the separator.
    EXPECT_TRUE(rig.shows("ALBUM · "));
    EXPECT_EQ(row_texts(), (std::vector<std::string>{"Seul"}));
}

TEST_F(InfoPanel, ClickSelectsDoubleClickLoadsAndEndsSimplePlayback) {
    loaded(rig.app, 0, 0);
    loaded(rig.app, 1, 2);
    rig.app.crossfader = 0.0f;
    // With the crossfader at 0 and A playing, A is the loud deck, so album_row_deck sends loads to
    // B.
    app_test::set_playing(rig.engine(), 0, true);  // A plays loud: a load goes to B
    rig.frame();
    rig.click(row("1  Un").bounds.GetCenter());
    EXPECT_EQ(rig.app.selected_track, 1u);
    // A single click only selects the row; nothing loads.
    EXPECT_FALSE(rig.app.decks[1].loading);

    // A queue stands in for simple playback; the double click must end it.
    rig.app.queue = app::Queue{"Liste", {0, 1}, std::nullopt, 0, 0, false, std::nullopt};
    rig.frame();
    rig.double_click(row("1  Un").bounds.GetCenter());
    EXPECT_FALSE(rig.app.queue);
    EXPECT_EQ(rig.app.decks[1].track, 1u);
    EXPECT_TRUE(rig.app.decks[1].loading);
    EXPECT_EQ(rig.app.decks[0].track, 0u) << "the playing deck is left alone";
}

TEST_F(InfoPanel, PlayTheAlbumFromTheSelectedTrack) {
    loaded(rig.app, 0, 0);
    rig.app.selected_track = 2;
    rig.frame();
    rig.click(rig.text("Lire l'album").bounds.GetCenter());
    ASSERT_TRUE(rig.app.queue);
    EXPECT_EQ(rig.app.queue->name, "Album « Pavés »");
    // The queue holds library indices in album order (Un, Deux, Trois), and position 2 is where
    // track 2 sits in that list.
    EXPECT_EQ(rig.app.queue->items, (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_EQ(rig.app.queue->pos, 2u);
}

TEST_F(InfoPanel, PlayTheDecksAlbumFromItsStartWithoutASelection) {
    loaded(rig.app, 1, 2);
    rig.frame();
    rig.click(rig.text("Lire l'album").bounds.GetCenter());
    ASSERT_TRUE(rig.app.queue);
    EXPECT_EQ(rig.app.queue->items, (std::vector<std::size_t>{1, 0, 2}));
    // Without a selection the album starts at position 0, not at the deck's track.
    EXPECT_EQ(rig.app.queue->pos, 0u);
}

TEST_F(InfoPanel, TheCoverFillsTheSquare) {
    loaded(rig.app, 0, 0);
    // Sixteen bytes for a 2×2 image gives four bytes per pixel.
    rig.app.decks[0].cover = rig.context.load_texture("cover0", platform::Image{2, 2, std::vector<std::uint8_t>(16, 9)});
    rig.frame();
    bool drawn = false;
    // The cover counts as drawn if any draw command uses its texture.
    for (const ImDrawCmd& cmd : rig.ui.list().CmdBuffer) drawn |= cmd.TextureId == rig.app.decks[0].cover->id;
    EXPECT_TRUE(drawn);
    // A negative width means no DARKER vertex was found, so no record groove is drawn under the
    // cover.
    EXPECT_LT(rig.ui.bounds(theme::DARKER).GetWidth(), 0) << "no record under the cover";
}

}  // namespace
