// The library browser drawn headless: what it shows in each state (help, library, scan), the texts,
// colours and places of its controls and rows, and what clicks, double clicks, the row menu, drags
// and the scroll request do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/drag_label.h"
#include "config/temp_home.h"
#include "library/fold.h"
#include "library/track_drag.h"
#include "scan/progress.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/drawn_text.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"
#include "ui/library_panel.h"
#include "ui/panel_rig.h"

namespace {

using test_support::DrawnText;
using test_support::FakeDialogs;

// Tests the library panel drawn headless in a PanelRig. The fixture gives the App fake dialogs and
// a temporary HOME, and registers a callback that records the panel's area and draws library_panel
// each frame. Each test sets App state and runs frames or clicks through helpers that then reread
// every text drawn in every draw list, so popups and child windows are searched too. It then
// checks texts, colours and App fields. Geometry is read back from the vertex buffers: shapes()
// groups same-coloured filled triangles into boxes, edges() gives exact outlines, and row_of()
// turns a title into its row band.
library::Track make_track(std::string title, std::string artist, std::string album, std::optional<std::string> path,
                          std::uint64_t duration_ms = 200'000) {
    library::Track t;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album = std::move(album);
    // A track built without a path has no local file: sample_library's "Nuage" row is drawn with a
    // cloud mark and cannot be dragged or analysed.
    if (path) t.path = *path;
    t.duration_ms = duration_ms;
    // Title, artist, album and album artist joined by spaces are folded into the key a search
    // matches.
    t.search_key = library::fold(t.title + " " + t.artist + " " + t.album + " " + t.album_artist);
    return t;
}

// Four tracks (one without a local file) and a playlist tree with a folder.
library::Library sample_library() {
    library::Library lib;
    lib.source = "/musique/Library.xml";
    // Track 0's 187654 ms is the "3:07" the row test expects; the others take the 200000 ms
    // default.
    lib.tracks = {
        make_track("Nuit blanche", "Zoé", "Lumières", "/musique/nuit.mp3", 187'654),
        make_track("Love Night", "Amadou", "", "/musique/love.mp3"),
        make_track("Nuage", "Ciel", "Cloud", std::nullopt),
        make_track("Quatre", "Quatuor", "Cordes", "/musique/quatre.mp3"),
    };
    // Samedi holds tracks 0 and 2 and carries 1 where the others carry 0; the playlist test
    // expects it drawn deeper than the folder Soirées, which holds no tracks itself.
    lib.playlists = {{"Toute la musique", {0, 1, 2, 3}, 0, false},
                     {"Soirées", {}, 0, true},
                     {"Samedi", {0, 2}, 1, false}};
    return lib;
}

// All draw lists of the last frame (windows, child windows, popups, tooltips).
std::vector<const ImDrawList*> lists() {
    std::vector<const ImDrawList*> out;
    const ImDrawData* data = ImGui::GetDrawData();
    // Before any frame is rendered there is no draw data and the list stays empty.
    for (int i = 0; data && i < data->CmdListsCount; ++i) out.push_back(data->CmdLists[i]);
    return out;
}

class LibraryPanel : public testing::Test {
protected:
    LibraryPanel() {
        // Opening a source writes the settings: into a home of the test's own.
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        app.dialogs = std::move(fake);
        // Runs every frame: it records the room left for the panel, from the cursor and the
        // available region, before drawing it. row_of, the width checks and the bands below all
        // measure against that area.
        rig.draw(PANEL_WIDTH, [&] {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 room = ImGui::GetContentRegionAvail();
            area = ImRect(at, ImVec2(at.x + room.x, at.y + room.y));
            app.library_panel(rig.context);
        });
    }

    // refilter rebuilds the shown rows at once, so the next frame draws the new library.
    void with_library(library::Library lib = sample_library()) {
        app.library = std::move(lib);
        app.refilter();
    }

    // `n` frames of the panel; then the texts drawn are read back.
    void frame(int n = 1) {
        // Texts are read once, after the last frame, so lookups see only what that frame drew.
        for (int i = 0; i < n; ++i) rig.frame();
        read_texts();
    }
    // Clicks reread the texts too, so a menu opened by the click can be found straight away.
    void click(ImVec2 at, int button = 0) {
        rig.click(at, button);
        read_texts();
    }
    void double_click(ImVec2 at) {
        rig.double_click(at);
        read_texts();
    }
    void click_text(std::string_view t, int button = 0) {
        // Fails the test when the text was not drawn, rather than clicking nowhere.
        const DrawnText* found = text(t);
        ASSERT_NE(found, nullptr) << t;
        click(found->bounds.GetCenter(), button);
    }

    const DrawnText* text(std::string_view t) const { return test_support::find_text(texts, t); }

    // The filled shapes of `colour` that reach into `band`, in any list: the bounds of each group of
    // touching triangles, left to right.
    std::vector<ImRect> shapes(ImU32 colour, const ImRect& band) const {
        std::vector<ImRect> out;
        for (const ImDrawList* list : lists()) {
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                // Each three indices from IdxOffset form one triangle, and each index is relative
                // to VtxOffset.
                for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                    const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
                    const ImDrawVert* v[3];
                    for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[k])];
                    // A triangle counts only when all three vertices carry exactly `colour`;
                    // triangles blending into the smoothed edge are dropped.
                    if (v[0]->col != colour || v[1]->col != colour || v[2]->col != colour) continue;
                    ImRect tri(v[0]->pos, v[0]->pos);
                    tri.Add(v[1]->pos);
                    tri.Add(v[2]->pos);
                    // Only triangles reaching into the band count, so shapes of the same colour
                    // elsewhere in the frame are ignored.
                    if (!tri.Overlaps(band)) continue;
                    out.push_back(tri);
                }
            }
        }
        // Merge touching boxes until none touch.
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t a = 0; a < out.size() && !merged; ++a) {
                for (std::size_t b = a + 1; b < out.size() && !merged; ++b) {
                    ImRect grown = out[a];
                    grown.Expand(0.5f);
                    if (!grown.Overlaps(out[b])) continue;
                    out[a].Add(out[b]);
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(b));
                    merged = true;
                }
            }
        }
        // Sorted by left edge so callers can index shapes left to right, as the toolbar buttons
        // and badges are.
        std::sort(out.begin(), out.end(), [](const ImRect& a, const ImRect& b) { return a.Min.x < b.Min.x; });
        return out;
    }

    // The edges of the filled shapes of `colour` inside `within`, in any list.
    ImRect edges(ImU32 colour, const ImRect& within) const {
        // Starts inverted so the first Add sets every edge; if nothing of the colour lies within,
        // it stays inverted.
        ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const ImDrawList* list : lists()) out.Add(test::HeadlessUi::edges_of(*list, colour, within));
        return out;
    }

    // The row whose title is `title`: its full-width band.
    ImRect row_of(std::string_view title) const {
        const DrawnText* found = text(title);
        EXPECT_NE(found, nullptr) << title;
        if (found == nullptr) return {};
        // The title's centre is taken as 10 below the row's top; the band spans the whole panel
        // width and reaches one point past the row on each side.
        const float top = found->bounds.GetCenter().y - 10;
        return ImRect(area.Min.x, top - 1, area.Max.x, top + app::TRACK_ROW_HEIGHT + 1);
    }

    // Every list of the last frame: the panel's child windows and its menus have their own.
    void read_texts() {
        // Cleared first so texts of an earlier frame never match.
        texts.clear();
        for (const ImDrawList* list : lists()) {
            auto found = test_support::drawn_texts(*list);
            texts.insert(texts.end(), found.begin(), found.end());
        }
    }

    // The width of the library panel's content at its default width.
    static constexpr float PANEL_WIDTH = 310;

    // Declared before home and rig, so HOME and XDG_CONFIG_HOME are saved before the constructor
    // overwrites them, and restored only after the rig and the temporary home are destroyed.
    testing_support::SavedEnv saved_home{"HOME"};
    testing_support::SavedEnv saved_config{"XDG_CONFIG_HOME"};
    test_support::TempDir home;
    ui_test::PanelRig rig;
    app::App& app = rig.app;
    test::HeadlessUi& ui = rig.ui;
    platform::Context& context = rig.context;
    // A dynamic_cast to a reference: if the rig's textures were not MemoryTextures it would throw
    // std::bad_cast while the fixture is built.
    platform::MemoryTextures& textures = dynamic_cast<platform::MemoryTextures&>(rig.context.textures());
    // Owned by app.dialogs; kept to queue answers and read what was asked.
    FakeDialogs* dialogs = nullptr;
    ImRect area;
    std::vector<DrawnText> texts;
};

TEST_F(LibraryPanel, WithoutALibraryTheHelpShowsAndNoList) {
    frame(2);
    ASSERT_NE(text("BIBLIOTHÈQUE"), nullptr);
    EXPECT_EQ(text("BIBLIOTHÈQUE")->colour, theme::HOT);
    const DrawnText* first = text("Deux façons d'amener ta musique :");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->colour, theme::HOT);
    // The help's last line is found by prefix, through squeezed, rather than by its full text.
    const auto last = std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) {
        return t.text.starts_with(test_support::squeezed("Tu peux aussi glisser"));
    });
    ASSERT_NE(last, texts.end()) << "the last line of the help";
    EXPECT_GT(last->bounds.Min.y, first->bounds.Max.y);
    EXPECT_EQ(text("PLAYLISTS"), nullptr);
    EXPECT_EQ(text("Analyser"), nullptr);
    for (const DrawnText& t : texts) EXPECT_LE(t.bounds.Max.x, area.Max.x + 1) << t.text << " wraps inside the panel";
}

TEST_F(LibraryPanel, ToolbarSharesOneRowAndReloadNeedsALibraryAndNoLoad) {
    with_library();
    frame(2);
    const DrawnText* open = text("Ouvrir l'XML…");
    ASSERT_NE(open, nullptr);
    // 13 points above and below the open button's label and one point past the panel on each side,
    // room enough for the 24-point buttons.
    const ImRect band(area.Min.x - 1, open->bounds.GetCenter().y - 13, area.Max.x + 1, open->bounds.GetCenter().y + 13);
    const auto buttons = shapes(ImGui::GetColorU32(ImGuiCol_Button), band);
    ASSERT_EQ(buttons.size(), 3u);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Two equal buttons and a 30-point one with two gaps fill the width: with a 310-point area and
    // 8-point spacing, each wide one would be (310 - 16 - 30) / 2 = 132.
    const float wide = (area.GetWidth() - 2 * spacing - 30) / 2;
    // Filled shapes read back without their half-point smoothed fringe.
    EXPECT_NEAR(buttons[0].GetWidth(), wide, 1.5);
    EXPECT_NEAR(buttons[1].GetWidth(), wide, 1.5);
    EXPECT_NEAR(buttons[2].GetWidth(), 30, 1.5);
    for (const ImRect& b : buttons) EXPECT_NEAR(b.GetHeight(), 24, 1.5);
    EXPECT_NEAR(buttons[2].Max.x, area.Max.x, 1) << "the row fills the panel";

    struct Case {
        const char* name;
        bool library;
        bool loading;
        bool enabled;
    };
    // Reload counts as enabled only when drawn in TEXT colour: a library must be in place and no
    // load in flight.
    for (const Case c : {Case{"no library", false, false, false}, Case{"library", true, false, true},
                         Case{"library, load running", true, true, false}}) {
        SCOPED_TRACE(c.name);
        app.library.reset();
        if (c.library) with_library();
        // A value in library_rx is what the panel treats as a load running.
        app.library_rx.reset();
        if (c.loading) app.library_rx.emplace();
        frame();
        const DrawnText* reload = text("↻");
        ASSERT_NE(reload, nullptr);
        EXPECT_EQ(reload->colour == theme::TEXT, c.enabled) << std::hex << reload->colour;
    }
}

TEST_F(LibraryPanel, ToolbarDialogsAskForAnXmlFileOrAFolder) {
    frame(2);
    click_text("Ouvrir l'XML…");
    // With no answer queued the fake dialog gives a cancel, and the status stays empty.
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, FakeDialogs::Kind::Open);
    ASSERT_TRUE(dialogs->asked[0].options.filter);
    EXPECT_EQ(dialogs->asked[0].options.filter->name, "Bibliothèque iTunes");
    EXPECT_EQ(dialogs->asked[0].options.filter->extensions, std::vector<std::string>{"xml"});
    EXPECT_EQ(app.status, "") << "cancelled: nothing happens";

    // The queued error answers the next dialog; its text becomes the status, which the next frame
    // shows in WEAK.
    dialogs->answer(std::unexpected(std::string(platform::desktop::NO_DIALOG_PROGRAM)));
    click_text("Scanner un dossier…");
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].kind, FakeDialogs::Kind::Folder);
    EXPECT_EQ(app.status, platform::desktop::NO_DIALOG_PROGRAM) << "the status says why no dialog opened";
    frame();
    ASSERT_NE(text(platform::desktop::NO_DIALOG_PROGRAM), nullptr);
    EXPECT_EQ(text(platform::desktop::NO_DIALOG_PROGRAM)->colour, theme::WEAK);
}

// Both toolbar dialogs start where the music in place comes from (the dialogs put the home folder
// in place of none).
TEST_F(LibraryPanel, ToolbarDialogsStartInTheMusicFolder) {
    const std::filesystem::path music = home / "Musique";
    std::filesystem::create_directories(music);
    const std::filesystem::path xml = music / "iTunes" / "Bibliothèque.xml";
    std::filesystem::create_directories(xml.parent_path());
    // The XML file exists on disk; its parent folder is the start expected for that case.
    std::ofstream(xml) << "<plist/>";
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> source;  // of the library in place
        std::optional<std::filesystem::path> start;
    };
    // A folder source is the start as given, a trailing slash kept; a file source starts in its
    // parent folder; without a library neither dialog gets a start folder.
    const Case cases[] = {
        {"no library", std::nullopt, std::nullopt},
        {"a scanned folder", music, music},
        {"one given as completion writes it", music.string() + "/", music.string() + "/"},
        {"a library file", xml, xml.parent_path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.library.reset();
        if (c.source) {
            library::Library lib = sample_library();
            lib.source = *c.source;
            with_library(std::move(lib));
        }
        // Cleared for each case, so asked[0] and asked[1] are this case's open and scan dialogs,
        // in that order.
        dialogs->asked.clear();
        frame(2);
        click_text("Ouvrir l'XML…");
        click_text("Scanner un dossier…");
        ASSERT_EQ(dialogs->asked.size(), 2u);
        EXPECT_EQ(dialogs->asked[0].options.folder, c.start);
        EXPECT_EQ(dialogs->asked[1].options.folder, c.start);
    }
}

TEST_F(LibraryPanel, TypingASearchMarksTheListForRefresh) {
    with_library();
    frame(2);
    const DrawnText* hint = text("titre, artiste ou album");
    ASSERT_NE(hint, nullptr) << "the hint after its drawn magnifier";
    EXPECT_EQ(hint->colour, theme::WEAK);
    // Cleared by hand so only this test's actions can set it.
    app.filter_dirty = false;
    click(hint->bounds.GetCenter());
    EXPECT_FALSE(app.filter_dirty) << "a click alone changes nothing";
    // Characters queued on the IO reach the search box, focused by the click, in the next frame.
    ImGui::GetIO().AddInputCharactersUTF8("nuit é");
    frame();
    EXPECT_EQ(app.search, "nuit é");
    EXPECT_TRUE(app.filter_dirty);
    frame();
    EXPECT_EQ(text("titre, artiste ou album"), nullptr) << "no hint over a search";
}

TEST_F(LibraryPanel, PlaylistsShowTheirDepthAndIconAndAClickPicksOne) {
    with_library();
    frame(2);
    const DrawnText* all = text("♫  Toute la musique");
    const DrawnText* folder = text("▸  Soirées");
    const DrawnText* nested = text("≡  Samedi");
    ASSERT_TRUE(all && folder && nested);
    // The root playlist and the folder start within 2 points of each other; Samedi, one level
    // down, starts more than 12 further right.
    EXPECT_NEAR(folder->bounds.Min.x, all->bounds.Min.x, 2);
    EXPECT_GT(nested->bounds.Min.x, folder->bounds.Min.x + 12) << "four blanks per level";
    // The selection is a DARK fill in a band two points around the first playlist's text.
    const auto selected = shapes(theme::DARK, ImRect(area.Min.x, all->bounds.Min.y - 2, area.Max.x, all->bounds.Max.y + 2));
    EXPECT_FALSE(selected.empty()) << "playlist 0 is drawn selected";

    app.filter_dirty = false;
    click(nested->bounds.GetCenter());
    EXPECT_EQ(app.selected_playlist, 2u);
    EXPECT_TRUE(app.filter_dirty);
    // The click only marks the filter; refilter applies it before the frame that shows Samedi's
    // two tracks.
    app.refilter();
    frame();
    ASSERT_NE(text("MORCEAUX · 2"), nullptr);
    EXPECT_EQ(text("Love Night"), nullptr);
}

TEST_F(LibraryPanel, RowsShowTitleArtistDurationTempoKeyAndBadges) {
    with_library();
    // Deck A holds track 0 with A minor (8A): keys 8A, 9A and 8B mix with it, 5A does not.
    app.decks[0].track = 0;
    app.decks[0].loaded = app_test::track(120.0, 0, 1);
    app.decks[0].loaded->key = 21;
    // Deck B gets the same track index, so that row carries two badges, but loads nothing, which
    // leaves A as the reference deck.
    app.decks[1].track = 0;
    const std::pair<const char*, std::uint8_t> keys[] = {
        {"/musique/nuit.mp3", 21}, {"/musique/love.mp3", 16}, {"/musique/quatre.mp3", 12}};
    for (const auto& [path, key] : keys) {
        memory::Memo memo;
        memo.bpm = 120;
        memo.key = key;
        // Three tracks with a file get a memo with tempo 120 and a key, so their rows show both.
        app.memory.put(path, memory::Entry{0, memo});
    }
    frame(2);

    ASSERT_NE(text("MORCEAUX · 4"), nullptr);
    const DrawnText* title = text("Nuit blanche");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->colour, theme::TEXT);
    ASSERT_NE(text("Zoé — Lumières"), nullptr);
    EXPECT_EQ(text("Zoé — Lumières")->colour, theme::WEAK);
    ASSERT_NE(text("Amadou"), nullptr) << "no album: the artist alone";
    ASSERT_NE(text("☁ Nuage"), nullptr);
    EXPECT_EQ(text("☁ Nuage")->colour, theme::WEAK);

    const ImRect row = row_of("Nuit blanche");
    const DrawnText* duration = text("3:07");
    ASSERT_NE(duration, nullptr);
    // Duration and tempo texts end 8 points left of the row's right edge.
    EXPECT_NEAR(duration->bounds.Max.x, row.Max.x - 8, 1.5);
    EXPECT_EQ(duration->colour, theme::WEAK);

    struct Tempo {
        const char* text;
        ImU32 colour;
    };
    // A key compatible with the reference is drawn HOT, any other WEAK.
    for (const Tempo t : {Tempo{"120.0  8A", theme::HOT}, Tempo{"120.0  9A", theme::HOT}, Tempo{"120.0  5A", theme::WEAK}}) {
        const DrawnText* found = text(t.text);
        ASSERT_NE(found, nullptr) << t.text;
        EXPECT_EQ(found->colour, t.colour) << t.text;
        EXPECT_NEAR(found->bounds.Max.x, row.Max.x - 8, 1.5);
    }

    // Both decks hold track 0: two badges push its title 40 points right of the others'.
    // Each badge is a 16-point square on whole pixels, centred on the row.
    const auto badges = shapes(theme::ACCENT, row);
    ASSERT_EQ(badges.size(), 2u);
    const ImRect first = edges(theme::ACCENT, ui_test::grown(badges[0], 1));
    const ImRect second = edges(theme::ACCENT, ui_test::grown(badges[1], 1));
    // The first badge starts after the 4-point inset, the 30-point cover and a 6-point gap: row
    // left + 40.
    EXPECT_NEAR(first.Min.x, row.Min.x + 4 + 30 + 6, ui_test::EDGE_EXACT);
    EXPECT_NEAR(first.Min.y, std::round(first.Min.y), ui_test::EDGE_EXACT) << "on a whole pixel";
    EXPECT_NEAR(first.GetCenter().y, row.GetCenter().y, 0.5f);
    for (const ImRect& badge : {first, second}) {
        EXPECT_NEAR(badge.GetWidth(), 16, ui_test::EDGE_EXACT);
        EXPECT_NEAR(badge.GetHeight(), 16, ui_test::EDGE_EXACT);
    }
    // The second follows 20 later, the 16-point square plus a 4-point gap, which is why two badges
    // shift the title by 40.
    EXPECT_NEAR(second.Min.x, first.Min.x + 20, ui_test::EDGE_EXACT);
    EXPECT_NEAR(second.Min.y, first.Min.y, ui_test::EDGE_EXACT);
    // The deck letter inside a badge is WHITE.
    ASSERT_NE(text("A"), nullptr);
    EXPECT_EQ(text("A")->colour, theme::WHITE);
    EXPECT_NEAR(title->bounds.Min.x - text("Quatre")->bounds.Min.x, 40, 1.5);

    // The placeholder cover: a 30-point square 4 right of and 2 below the row's corner.
    const auto covers = shapes(theme::EXTREME, row);
    ASSERT_FALSE(covers.empty());
    // edges() inside the merged box grown by a point gives the exact outline of the cover.
    const ImRect cover = edges(theme::EXTREME, ui_test::grown(covers[0], 1));
    EXPECT_NEAR(cover.Min.x, row.Min.x + 4, ui_test::EDGE_EXACT);
    EXPECT_NEAR(cover.GetWidth(), 30, ui_test::EDGE_EXACT);
    EXPECT_NEAR(cover.GetHeight(), 30, ui_test::EDGE_EXACT);
}

TEST_F(LibraryPanel, RowBackgroundsMarkSelectionHoverAndAlternateRows) {
    with_library();
    app.selected_track = 1;
    ui.move(ImVec2(-100, -100));
    frame(2);
    // Unselected rows alternate BG and PANEL by index; the selected row 1 is DARK in place of BG.
    const ImU32 fills[] = {theme::BG, theme::DARK, theme::BG, theme::PANEL};  // rows 0..3, row 1 selected
    const char* titles[] = {"Nuit blanche", "Love Night", "☁ Nuage", "Quatre"};
    for (int i = 0; i < 4; ++i) {
        const ImRect row = row_of(titles[i]);
        // Only the first 3 points of each row are sampled, left of the cover at 4, so no cover or
        // text colour can match.
        const auto fill = shapes(fills[i], ImRect(row.Min.x, row.Min.y, row.Min.x + 3, row.Max.y));
        EXPECT_FALSE(fill.empty()) << titles[i];
    }
    // The mouse is moved onto the last row and two frames are run before its fill is checked.
    ui.move(row_of("Quatre").GetCenter());
    frame(2);
    const ImRect row = row_of("Quatre");
    EXPECT_FALSE(shapes(theme::DARKER, ImRect(row.Min.x, row.Min.y, row.Min.x + 3, row.Max.y)).empty()) << "hovered";
}

TEST_F(LibraryPanel, CoversComeFromTheCacheOnlyForRowsDrawn) {
    library::Library big = sample_library();
    big.tracks.clear();
    big.playlists.resize(1);
    big.playlists[0].tracks.clear();
    // 5000 rows, far more than fit, so the number of cover requests shows whether only visible
    // rows ask.
    for (int i = 0; i < 5000; ++i) {
        big.tracks.push_back(make_track("Titre " + std::to_string(i), "Artiste", "Album " + std::to_string(i),
                                        "/musique/" + std::to_string(i) + ".mp3"));
        big.playlists[0].tracks.push_back(static_cast<std::size_t>(i));
    }
    with_library(std::move(big));
    platform::Image red{1, 1, {255, 0, 0, 255}};
    // The loader returns the same 1x1 red image for every path.
    app.covers.start(context.repainter(), [&](const std::filesystem::path&) { return red; });
    frame(2);
    // Between 6 and 29 covers asked for after two frames: the visible rows only.
    const std::size_t asked = app.covers.size();
    EXPECT_GT(asked, 5u);
    EXPECT_LT(asked, 30u) << "only the visible rows";

    // Once read, the first row's cover is drawn as its texture.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The texture name joins the artist and album with a \x1F byte; polling every 2 ms gives the
    // cache up to 20 seconds to deliver it.
    while (!textures.find(covers::texture_name("Artiste\x1F" "Album 0")).id && std::chrono::steady_clock::now() < give_up) {
        app.covers.poll(context);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const ImTextureID id = textures.find(covers::texture_name("Artiste\x1F" "Album 0")).id;
    ASSERT_NE(id, nullptr);
    frame();
    bool drawn = false;
    for (const ImDrawList* list : lists()) {
        // The cover counts as drawn when any draw command of the frame uses that texture.
        for (const ImDrawCmd& cmd : list->CmdBuffer) drawn |= cmd.TextureId == id;
    }
    EXPECT_TRUE(drawn);
}

TEST_F(LibraryPanel, ClicksSelectAndTheRowMenuOffersBothDecksAndMidiLearning) {
    with_library();
    frame(2);
    click(row_of("Quatre").GetCenter());
    EXPECT_EQ(app.selected_track, 3u);

    // Button 1 opens the row menu.
    click(row_of("Love Night").GetCenter(), 1);
    frame();
    ASSERT_NE(text("Charger sur la platine A"), nullptr);
    ASSERT_NE(text("Charger sur la platine B"), nullptr);
    EXPECT_EQ(app.selected_track, 3u) << "opening the menu selects nothing";
    click_text("Charger sur la platine B");
    frame();
    EXPECT_EQ(app.selected_track, 1u);
    // Choosing B selects the row and closes the menu.
    EXPECT_EQ(text("Charger sur la platine A"), nullptr) << "the menu closed";

    click(row_of("Love Night").GetCenter(), 1);
    frame();
    // The MIDI item opens a submenu listing the learn items, Browse and Load on deck B among them.
    click_text("MIDI : parcourir et charger");
    frame();
    ASSERT_NE(text("Apprendre : " + midi::midi_label(midi::Action::Browse)), nullptr);
    ASSERT_NE(text("Apprendre : " + midi::midi_label(midi::Action(midi::Action::Load, 1))), nullptr);
}

TEST_F(LibraryPanel, EachMidiItemOfTheRowMenuMakesItsActionTheLearnTarget) {
    const midi::Action actions[] = {midi::Action::Browse, midi::Action::BrowseUp, midi::Action::BrowseDown,
                                    midi::Action(midi::Action::Load, 0), midi::Action(midi::Action::Load, 1)};
    for (const midi::Action& action : actions) {
        const std::string item = "Apprendre : " + midi::midi_label(action);
        SCOPED_TRACE(item);
        with_library();
        // Each round resets learn and the selection and reloads the library, so one round's choice
        // cannot satisfy the next.
        app.midi.learn.reset();
        app.selected_track = 3;
        frame(2);
        click(row_of("Love Night").GetCenter(), 1);
        frame();
        click_text("MIDI : parcourir et charger");
        frame();
        click_text(item);
        frame();
        EXPECT_EQ(app.midi.learn, action);
        EXPECT_FALSE(app.learn_mode) << "learn mode is left as it was";
        EXPECT_EQ(app.selected_track, 3u) << "the row is neither selected nor loaded";
        EXPECT_FALSE(app.decks[0].loading);
        EXPECT_FALSE(app.decks[1].loading);
        EXPECT_EQ(text(item), nullptr) << "the menu closed";
    }
}

TEST_F(LibraryPanel, DraggingARowWithAFileCarriesItsTrack) {
    with_library();
    app.library_generation = 7;
    frame(2);
    // Moves onto the row, presses, then moves 10 points right and down four times with a frame
    // each; any frame whose payload has the track type is copied out.
    const auto drag_from = [&](std::string_view title) -> std::optional<library::TrackDrag> {
        const ImVec2 at = row_of(title).GetCenter();
        ui.move(at);
        frame();
        ui.press();
        frame();
        std::optional<library::TrackDrag> carried;
        for (int step = 1; step <= 4; ++step) {
            ui.move(ImVec2(at.x + 10 * step, at.y + 10 * step));
            frame();
            const ImGuiPayload* payload = ImGui::GetDragDropPayload();
            if (payload && payload->IsDataType(app::TRACK_DRAG_PAYLOAD)) {
                library::TrackDrag drag;
                // The payload is the raw bytes of a TrackDrag, copied out whole by size.
                std::memcpy(&drag, payload->Data, sizeof drag);
                carried = drag;
            }
        }
        // Release and two frames end the drag before the next one starts.
        ui.release();
        frame(2);
        return carried;
    };
    const auto dragged = drag_from("Quatre");
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->track, 3u);
    EXPECT_EQ(dragged->library_generation, 7u);
    EXPECT_FALSE(drag_from("☁ Nuage")) << "a track without a file cannot be dragged";
}

TEST_F(LibraryPanel, ScrollRequestIsTakenAndKeepsThreeRowsAbove) {
    library::Library big = sample_library();
    for (int i = 0; i < 200; ++i) {
        // 200 extra rows so the list can scroll as far as row 100.
        big.tracks.push_back(make_track("Piste " + std::to_string(i), "X", "", "/m/" + std::to_string(i) + ".mp3"));
        big.playlists[0].tracks.push_back(big.tracks.size() - 1);
    }
    with_library(std::move(big));
    frame(2);
    const auto tracks_window = [] {
        // The tracks list is found as the window whose name contains "/tracks_"; ImGui names child
        // windows after their parent.
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::strstr(w->Name, "/tracks_") != nullptr) return w;
        }
        return static_cast<ImGuiWindow*>(nullptr);
    };
    ASSERT_NE(tracks_window(), nullptr);
    // The offsets follow scroll_offset: (10 - 3) * 34 = 238, row 2 clamps to 0, (100 - 3) * 34 =
    // 3298.
    for (const auto& [row, offset] : {std::pair<std::size_t, float>{10, 238}, {2, 0}, {100, 3298}}) {
        app.scroll_to_row = row;
        frame();
        // The request is cleared in the frame that applies it.
        EXPECT_FALSE(app.scroll_to_row) << "taken";
        EXPECT_FLOAT_EQ(tracks_window()->Scroll.y, offset) << row;
    }
}

TEST_F(LibraryPanel, HeaderOffersTheAnalysisAtItsRightEnd) {
    with_library();
    frame(2);
    const DrawnText* header = text("MORCEAUX · 4");
    ASSERT_NE(header, nullptr);
    const DrawnText* button = text("Analyser");
    const DrawnText* note = text("double-clic → platine");
    ASSERT_TRUE(button && note);
    EXPECT_EQ(note->colour, theme::WEAK);
    // The note ends before the button begins, both on the header's line.
    EXPECT_LT(note->bounds.Max.x, button->bounds.Min.x);
    EXPECT_NEAR(button->bounds.GetCenter().y, header->bounds.GetCenter().y, 2) << "on the header's line";
    // The button's right edge lies one frame padding inside the panel.
    EXPECT_NEAR(button->bounds.Max.x, area.Max.x - ImGui::GetStyle().FramePadding.x, 2);
}

}  // namespace

namespace {

TEST_F(LibraryPanel, DoubleClickAndTheRowMenuLoadOntoTheirDeck) {
    with_library();
    // An empty queue stands in the App, so the load can be seen clearing it.
    app.queue = app::Queue{};
    frame(2);
    // Both decks are empty, so A is chosen; the title and loading flag are set at once.
    double_click(row_of("Quatre").GetCenter());
    EXPECT_EQ(app.selected_track, 3u);
    EXPECT_EQ(app.decks[0].track, 3u) << "both decks empty: A";
    EXPECT_EQ(app.decks[0].title, "Quatre");
    EXPECT_TRUE(app.decks[0].loading);
    EXPECT_FALSE(app.queue) << "loading from the list ends simple playback";

    // A is loading: the next double click goes to B.
    double_click(row_of("Nuit blanche").GetCenter());
    // A is still loading and counts as occupied, so B is chosen.
    EXPECT_EQ(app.decks[1].track, 0u);

    click(row_of("Love Night").GetCenter(), 1);
    frame();
    // The menu loads onto A although A is still loading track 3, replacing it.
    click_text("Charger sur la platine A");
    EXPECT_EQ(app.decks[0].track, 1u) << "the menu names its deck";
    EXPECT_EQ(app.selected_track, 1u);
}

TEST_F(LibraryPanel, PlayFromHereRunsTheShownListFromTheRow) {
    with_library();
    frame(2);
    click(row_of("Love Night").GetCenter(), 1);
    frame();
    click_text("▶  Lire la liste à partir d'ici");
    EXPECT_EQ(app.selected_track, 1u);
    ASSERT_TRUE(app.queue);
    // The queue's current item is track 1, the row clicked.
    EXPECT_EQ(app.queue->items[app.queue->pos], 1u) << "from the row";
    EXPECT_EQ(app.decks[0].track, 1u) << "loading on deck A";
    frame();
    EXPECT_NE(text("LECTURE SIMPLE"), nullptr) << "the queue bar shows the running list";
}

TEST_F(LibraryPanel, LoadOntoAPlayingDeckIsRefusedWithTheReasonShown) {
    with_library();
    auto spy = app_test::spy_engine();
    // Deck A reports playing through the spy engine, which the App then owns.
    app_test::set_playing(spy.engine, 0, true);
    app.engine = std::move(spy.engine);
    frame(2);
    click(row_of("Quatre").GetCenter(), 1);
    frame();
    click_text("Charger sur la platine A");
    frame();
    EXPECT_EQ(app.selected_track, 3u) << "the selection moves anyway";
    // Deck A gets no track.
    EXPECT_FALSE(app.decks[0].track);
    ASSERT_NE(text("La platine A joue : arrête-la avant d'y charger un morceau."), nullptr);
}

TEST_F(LibraryPanel, AnalyseStartsOnTheShownFilesNotYetKnownAndStops) {
    test_support::TempDir dir;
    library::Library lib = sample_library();
    for (auto& t : lib.tracks) {
        if (!t.path) continue;
        // Each track with a file is moved into the temporary folder and its file written with
        // content that is not audio, so every path exists.
        t.path = dir / t.path->filename().string();
        std::ofstream(*t.path) << "pas du son";
    }
    with_library(std::move(lib));
    // Track 0 is made known to the memory, so it is left out of the count.
    ASSERT_TRUE(app.memory.insert(*app.library->tracks[0].path, memory::Memo{}));
    frame(2);

    // Nothing analysable: the one track without a file is left out.
    app.search = "nuage";
    app.refilter();
    frame();
    click_text("Analyser");
    // No bulk job starts and the status says why.
    EXPECT_FALSE(app.bulk);
    EXPECT_EQ(app.status, "Toute la liste est déjà analysée.");

    app.search.clear();
    app.refilter();
    frame();
    click_text("Analyser");
    ASSERT_TRUE(app.bulk);
    // Of the 4 rows, the cloud one has no file and track 0 is known, leaving 2.
    EXPECT_EQ(app.bulk->total, 2u) << "the shown tracks with a file the memory does not know";
    // Progress is forced by hand; the header then shows done / total in HOT in place of the
    // analyse button.
    app.bulk->done = 1;
    frame();
    ASSERT_NE(text("analyse 1 / 2"), nullptr);
    EXPECT_EQ(text("analyse 1 / 2")->colour, theme::HOT);
    EXPECT_EQ(text("Analyser"), nullptr);
    click_text("■");
    // The stop button sets the job's stop flag.
    EXPECT_TRUE(app.bulk->stop->load());
}

}  // namespace

namespace {

TEST_F(LibraryPanel, AScanShowsItsProgressInPlaceOfTheStatus) {
    with_library();
    app.status = "Scan de /musique…";
    // A load in flight with a progress object: the progress label replaces the status.
    app.library_rx.emplace();
    auto progress = std::make_shared<scan::Progress>();
    app.scan_progress = progress;
    frame(2);
    ASSERT_NE(text("Scan : 0 / 0 morceaux"), nullptr) << "the walk has not counted the files yet";
    EXPECT_EQ(text("Scan de /musique…"), nullptr);
    const DrawnText* label = text("Scan : 0 / 0 morceaux");
    // The bar is measured in a band four points around its label, across the panel.
    const ImRect bar(area.Min.x, label->bounds.Min.y - 4, area.Max.x, label->bounds.Max.y + 4);
    EXPECT_TRUE(shapes(theme::DARK, bar).empty()) << "nothing done: no fill";

    progress->total = 1000;
    progress->done = 250;
    frame();
    ASSERT_NE(text("Scan : 250 / 1000 morceaux"), nullptr);
    const auto fill = shapes(theme::DARK, bar);
    ASSERT_FALSE(fill.empty());
    // 250 of 1000 fills about a quarter of the panel width.
    EXPECT_NEAR(fill.front().GetWidth() / area.GetWidth(), 0.25, 0.03);

    // An XML library being read has no scan progress: its status shows.
    app.scan_progress.reset();
    app.status = "Lecture de /musique/Library.xml…";
    frame();
    ASSERT_NE(text("Lecture de /musique/Library.xml…"), nullptr);
    EXPECT_EQ(text("Scan : 250 / 1000 morceaux"), nullptr);
}

TEST_F(LibraryPanel, ToolbarOpensTheChosenSourceAndReloadReadsItAgain) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir / "Musique");
    frame(2);
    // dir/Library.xml is never created; choosing it still starts a read and sets the status.
    dialogs->answer(std::optional<std::filesystem::path>(dir / "Library.xml"));
    click_text("Ouvrir l'XML…");
    EXPECT_TRUE(app.library_rx) << "a library export is being read";
    // An XML read has no scan progress.
    EXPECT_FALSE(app.scan_progress);
    EXPECT_EQ(app.status, "Lecture de " + (dir / "Library.xml").string() + "…");

    dialogs->answer(std::optional<std::filesystem::path>(dir / "Musique"));
    click_text("Scanner un dossier…");
    EXPECT_TRUE(app.library_rx);
    // A folder answer starts a scan with progress.
    EXPECT_TRUE(app.scan_progress) << "a folder scan";

    // Reload: the library's folder is scanned again.
    app.library_rx.reset();
    app.scan_progress.reset();
    library::Library lib = sample_library();
    lib.source = dir / "Musique";
    with_library(std::move(lib));
    frame();
    // Reload reads the library's source again; a folder source means a new scan.
    click_text("↻");
    EXPECT_TRUE(app.library_rx);
    EXPECT_TRUE(app.scan_progress) << "the folder is scanned again";
}

}  // namespace
