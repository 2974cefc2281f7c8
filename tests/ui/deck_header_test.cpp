/*
 * Tests the deck header: which of the two decks is tagged as heard or next, and how the header
 * draws its cover, badge and track lines. The first test calls app::deck_tag directly over a table
 * of engine, play, crossfader and volume states, then draws deck B's header and looks for the tag
 * it should show. The DeckHeader fixture draws deck A's header in a PanelRig at a fixed width.
 * Each of its tests changes app state, runs rig.frame(), then measures drawn colours and texts
 * against cover() and badge(), squares anchored at the rig's origin.
 */
#include "ui/deck_header.h"

#include <gtest/gtest.h>

#include "theme/palette.h"
#include "ui/panel_rig.h"

namespace {

// Column width in points given to rig.draw, and the limit a cut title must stay within.
constexpr float WIDTH = 350;

TEST(DeckTag, TheMoreAudibleDeckIsHeardTheOtherIsNext) {
    struct Case {
        const char* name;
        bool engine;
        bool a_plays, b_plays;
        float crossfader;
        float a_volume, b_volume;
        // Expected tags for deck A and deck B; an empty view means the deck gets no tag.
        std::string_view a, b;
    };
    const std::string_view heard = app::TAG_HEARD;
    const std::string_view next = app::TAG_NEXT;
    for (const Case& c : {Case{"no engine", false, true, true, 0.5f, 1, 1, "", ""},
                          Case{"both stopped", true, false, false, 0.5f, 1, 1, "", ""},
                          Case{"A alone at crossfader A", true, true, false, 0.0f, 1, 1, heard, next},
                          Case{"B alone", true, false, true, 0.0f, 1, 1, next, heard},
                          Case{"tie at the middle goes to A", true, true, true, 0.5f, 1, 1, heard, next},
                          Case{"both faders down: a tie at 0", true, true, true, 0.8f, 0, 0, heard, next},
                          Case{"crossfader towards B", true, true, true, 0.7f, 1, 1, next, heard},
                          Case{"crossfader at A, B silent", true, true, true, 0.0f, 0.2f, 1, heard, next}}) {
        ui_test::PanelRig rig;
        app_test::set_playing(rig.engine(), 0, c.a_plays);
        app_test::set_playing(rig.engine(), 1, c.b_plays);
        // Play states are set either way, so the "no engine" case shows that without an engine
        // both tags stay empty even though both decks play.
        if (c.engine) rig.with_engine();
        rig.app.crossfader = c.crossfader;
        rig.app.decks[0].volume = c.a_volume;
        rig.app.decks[1].volume = c.b_volume;
        EXPECT_EQ(app::deck_tag(rig.app, 0), c.a) << c.name;
        EXPECT_EQ(app::deck_tag(rig.app, 1), c.b) << c.name;

        rig.draw(WIDTH, [&] { rig.app.deck_header(1); });
        rig.frame();
        for (std::string_view tag : {heard, next}) {
            const auto drawn = rig.find(tag);
            // A tag text is drawn only when it is deck B's expected tag; when B expects none,
            // neither text may appear.
            EXPECT_EQ(drawn.has_value(), tag == c.b) << c.name << ": " << tag;
            if (drawn) {
                EXPECT_EQ(drawn->colour, theme::HOT) << c.name;
            }
        }
    }
}

class DeckHeader : public testing::Test {
protected:
    DeckHeader() {
        // Every DeckHeader test renders deck A's header at WIDTH; each test then calls rig.frame()
        // to draw it.
        rig.draw(WIDTH, [this] { rig.app.deck_header(0); });
    }

    ImRect cover() const {
        const ImVec2 o = rig.origin();
        return ImRect(o, ImVec2(o.x + app::COVER_SIDE, o.y + app::COVER_SIDE));
    }
    ImRect badge() const {
        const ImVec2 o = rig.origin();
        return ImRect(o, ImVec2(o.x + app::BADGE_SIDE, o.y + app::BADGE_SIDE));
    }

    ui_test::PanelRig rig;
};

TEST_F(DeckHeader, EmptyDeckShowsARecordAndNoTrack) {
    rig.frame();
    const ImRect square = cover();
    EXPECT_NEAR(rig.ui.bounds(theme::EXTREME, ui_test::grown(square)).GetWidth(), app::COVER_SIDE, 0.5)
        << "the record's ground";
    // The label disc: 0.24 of the half side, DARK, in the middle (the badge is DARK too, in its corner).
    const ImRect middle(ImVec2(square.Min.x + 30, square.Min.y + 30), ImVec2(square.Max.x - 30, square.Max.y - 30));
    // The label disc should be about 2 × 0.24 × 42 ≈ 20.2 points wide, within 1.5; the 30-point
    // inset keeps the corner badge out of the measured area.
    EXPECT_NEAR(rig.ui.bounds(theme::DARK, middle).GetWidth(), 2 * 0.24f * 42, 1.5);
    EXPECT_GT(rig.ui.count(theme::DARKER), 0) << "grooves";
    EXPECT_NEAR(rig.ui.bounds(theme::DARK, ui_test::grown(badge())).GetWidth(), app::BADGE_SIDE, 0.5) << "idle badge";

    const auto title = rig.text(app::EMPTY_DECK_TITLE);
    EXPECT_EQ(title.colour, theme::TEXT);
    EXPECT_GT(title.bounds.Min.x, square.Max.x) << "beside the cover";
    const auto letter = rig.text("A");
    EXPECT_EQ(letter.colour, theme::WHITE);
    // The deck letter is centred inside the badge square.
    EXPECT_TRUE(badge().Contains(letter.bounds.GetCenter()));
}

TEST_F(DeckHeader, BadgeLightsWhileTheDeckPlays) {
    rig.with_engine();
    app_test::set_playing(rig.engine(), 0, true);
    rig.frame();
    // While deck A plays, the badge fills its whole square with ACCENT instead of the idle DARK.
    EXPECT_NEAR(rig.ui.bounds(theme::ACCENT, ui_test::grown(badge())).GetWidth(), app::BADGE_SIDE, 0.5);
}

TEST_F(DeckHeader, CoverPictureFillsTheSquare) {
    rig.app.decks[0].cover =
        rig.context.load_texture("cover0", platform::Image{2, 2, std::vector<std::uint8_t>(16, 200)});
    rig.frame();
    bool drawn = false;
    // The cover counts as drawn if any draw command uses the cover texture's id.
    for (const ImDrawCmd& cmd : rig.ui.list().CmdBuffer) drawn |= cmd.TextureId == rig.app.decks[0].cover->id;
    EXPECT_TRUE(drawn);
    // A width below zero means no EXTREME fill was found in the square, so no record is drawn
    // under the picture.
    EXPECT_LT(rig.ui.bounds(theme::EXTREME, cover()).GetWidth(), 0) << "no record under a cover";
}

TEST_F(DeckHeader, AlbumOnlyWhenTheLibraryStillHoldsTheTrack) {
    struct Case {
        const char* name;
        bool library;
        std::optional<std::size_t> track;
        const char* album;
        bool shown;
    };
    // The album shows only with a library, a track index below its two tracks, and a non-empty
    // album; index 7 is past the end.
    for (const Case& c : {Case{"album known", true, 1, "Pavés", true}, Case{"no library", false, 1, "Pavés", false},
                          Case{"index past the library", true, 7, "Pavés", false},
                          Case{"empty album", true, 1, "", false}, Case{"no track index", true, {}, "Pavés", false}}) {
        // The library is cleared first so that the previous case's library does not carry over.
        rig.app.library.reset();
        if (c.library) {
            rig.app.library.emplace();
            rig.app.library->tracks.resize(2);
            rig.app.library->tracks[1].album = c.album;
        }
        rig.app.decks[0].track = c.track;
        rig.app.decks[0].title = "Rue des Martyrs";
        rig.app.decks[0].artist = "Céleste Orange";
        rig.frame();
        EXPECT_EQ(rig.text("Rue des Martyrs").colour, theme::TEXT) << c.name;
        EXPECT_EQ(rig.text("Céleste Orange").colour, theme::WEAK) << c.name;
        const auto album = rig.find("Pavés");
        EXPECT_EQ(album.has_value(), c.shown) << c.name;
        if (album) {
            EXPECT_EQ(album->colour, theme::WEAK);
        }
    }
}

TEST_F(DeckHeader, EmptyArtistStillTakesItsLine) {
    rig.app.library.emplace();
    rig.app.library->tracks.resize(1);
    rig.app.library->tracks[0].album = "Pavés";
    rig.app.decks[0].track = 0;
    rig.app.decks[0].title = "Sans artiste";
    rig.frame();
    // The gap from the title's bottom to the album's top, measured once without an artist and once
    // with "X", must match within 0.5 point.
    const float gap_without = rig.text("Pavés").bounds.Min.y - rig.text("Sans artiste").bounds.Max.y;
    rig.app.decks[0].artist = "X";
    rig.frame();
    const float gap_with = rig.text("Pavés").bounds.Min.y - rig.text("Sans artiste").bounds.Max.y;
    EXPECT_NEAR(gap_without, gap_with, 0.5);
}

TEST_F(DeckHeader, LongTitleIsCutToTheColumn) {
    rig.app.decks[0].title = "Un titre beaucoup trop long pour tenir dans la colonne de la platine, vraiment";
    rig.frame();
    bool found = false;
    for (const auto& t : rig.texts()) {
        if (t.colour != theme::TEXT || t.text.rfind("Untitre", 0) != 0) continue;
        found = true;
        // The cut title must end within the column, with 0.5 point of slack, and close with an
        // ellipsis, either as one glyph or as three dots.
        EXPECT_LE(t.bounds.Max.x, rig.origin().x + WIDTH + 0.5f);
        EXPECT_TRUE(t.text.ends_with("…") || t.text.ends_with("...")) << t.text;
    }
    EXPECT_TRUE(found);
}

}  // namespace
