// The rules the library browser decides by: the reference key that colours compatible rows, the
// deck a double-click loads onto, the scroll offset of a row, and a row's duration, tempo and key.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "ui/library_panel.h"

namespace {

using app_test::set_playing;
using app_test::spy_engine;
using app_test::track;

// Two decks, each optionally playing and optionally holding a loaded track with a key.
struct Decks {
    // Checks the library panel's rules on App states built from a Decks description. set_up marks
    // decks playing on a spy engine and hands that engine to the App unless engine is false. It
    // also sets the crossfader, the volumes, the loaded tracks with keys 21 on A and 7 on B, and
    // the loading flags. The tables then pin reference_deck and reference_key, auto_deck,
    // scroll_offset, duration_text and row_tempo.
    bool engine = true;
    bool a_plays = false, b_plays = false;
    bool a_loaded = false, b_loaded = false;
    bool a_loading = false, b_loading = false;
    float crossfader = 0.5f;
    float a_volume = 0.85f, b_volume = 0.85f;
};

void set_up(app::App& app, app_test::SpyEngine& spy, const Decks& d) {
    // Playing state goes onto the spy engine before it is moved into the App; with engine false
    // the App gets no engine, so the playing flags go unseen, as the "no engine" cases show.
    set_playing(spy.engine, 0, d.a_plays);
    set_playing(spy.engine, 1, d.b_plays);
    if (d.engine) app.engine = std::move(spy.engine);
    app.crossfader = d.crossfader;
    app.decks[0].volume = d.a_volume;
    app.decks[1].volume = d.b_volume;
    if (d.a_loaded) {
        app.decks[0].loaded = track(120.0, 0, 1);
        app.decks[0].loaded->key = 21;  // A minor
    }
    if (d.b_loaded) {
        app.decks[1].loaded = track(124.0, 0, 1);
        app.decks[1].loaded->key = 7;  // G major
    }
    app.decks[0].loading = d.a_loading;
    app.decks[1].loading = d.b_loading;
}

TEST(LibraryRules, ReferenceKeyComesFromTheMostAudibleDeck) {
    struct Case {
        const char* name;
        Decks decks;
        std::optional<std::size_t> deck;
    };
    // A playing deck beats a stopped one whatever its level. When both play, the louder by
    // crossfader wins and a tie goes to A. When none plays, or there is no engine, the first
    // loaded deck counts, and with nothing loaded there is none.
    const Case cases[] = {
        {"both play, B louder", {.a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.8f}, 1},
        {"both play, A louder", {.a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.2f}, 0},
        {"both play, equal: A", {.a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.5f}, 0},
        {"only B plays, though quieter", {.b_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.0f}, 1},
        {"only A plays, at zero volume", {.a_plays = true, .a_loaded = true, .b_loaded = true, .a_volume = 0}, 0},
        {"none plays: A holds a track", {.a_loaded = true, .b_loaded = true}, 0},
        {"none plays: only B holds one", {.b_loaded = true}, 1},
        {"no engine: a loaded A", {.engine = false, .a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true,
                                   .crossfader = 1.0f}, 0},
        {"nothing loaded", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::App app;
        auto spy = spy_engine();
        set_up(app, spy, c.decks);
        EXPECT_EQ(app::reference_deck(app), c.deck);
        const std::optional<std::uint8_t> key =
            c.deck ? std::optional<std::uint8_t>(*c.deck == 0 ? 21 : 7) : std::nullopt;
        EXPECT_EQ(app::reference_key(app), key);
    }

    // A reference deck without a key gives no reference key.
    app::App app;
    // A loaded track whose key is never set: the deck still counts, but there is no key to give.
    app.decks[0].loaded = track(120.0, 0, 1);
    EXPECT_EQ(app::reference_deck(app), 0u);
    EXPECT_EQ(app::reference_key(app), std::nullopt);
}

TEST(LibraryRules, DoubleClickLoadsOntoAnEmptyDeckElseTheQuieterOne) {
    struct Case {
        const char* name;
        Decks decks;
        std::size_t deck;
    };
    // An empty deck wins, A first, and loading counts as occupied. With both occupied the quieter
    // one wins, a stopped deck counting as quieter than a playing one. Ties (both stopped, both
    // playing equally, no engine) go to B.
    const Case cases[] = {
        {"both empty", {}, 0},
        {"A loaded", {.a_loaded = true}, 1},
        {"A loading", {.a_loading = true}, 1},
        {"B loaded only", {.b_loaded = true}, 0},
        {"both loaded, stopped", {.a_loaded = true, .b_loaded = true}, 1},
        {"both loaded, no engine", {.engine = false, .a_loaded = true, .b_loaded = true}, 1},
        {"A plays loud, B stopped", {.a_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.0f}, 1},
        {"B plays louder than A", {.a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.9f}, 0},
        {"A plays louder than B", {.a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true, .crossfader = 0.1f}, 1},
        {"both play equally", {.a_plays = true, .b_plays = true, .a_loaded = true, .b_loaded = true}, 1},
        {"B plays, A loading", {.b_plays = true, .b_loaded = true, .a_loading = true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::App app;
        auto spy = spy_engine();
        set_up(app, spy, c.decks);
        EXPECT_EQ(app::auto_deck(app), c.deck);
    }
}

TEST(LibraryRules, ScrollOffsetKeepsThreeRowsAbove) {
    // Rows are 34 points apart and three stay above the target: row 10 gives (10 - 3) * 34 = 238,
    // and rows 0 to 3 clamp at 0.
    EXPECT_EQ(app::scroll_offset(0), 0);
    EXPECT_EQ(app::scroll_offset(2), 0);
    EXPECT_EQ(app::scroll_offset(3), 0);
    EXPECT_EQ(app::scroll_offset(10), 238);
    EXPECT_EQ(app::scroll_offset(50000), 50000 * 34 - 102);
}

TEST(LibraryRules, DurationIsWholeMinutesAndSeconds) {
    // Milliseconds are cut to whole seconds, not rounded: 187654 ms is 187 s, shown as 3:07.
    // Minutes never roll into hours, so one hour shows as 60:00.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0:00"}, {999, "0:00"}, {59'999, "0:59"}, {60'000, "1:00"}, {187'654, "3:07"}, {3'600'000, "60:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(app::duration_text(ms), text) << ms;
}

TEST(LibraryRules, RowTempoAndKeyFromTheMemoryEvenWhenStale) {
    library::Track remembered;
    remembered.path = "/musique/connu.mp3";
    remembered.bpm = 100;
    library::Track stated;
    stated.path = "/musique/inconnu.mp3";
    stated.bpm = 128;
    library::Track key_only;
    key_only.path = "/musique/tonalite.mp3";
    library::Track cloud;
    cloud.bpm = 90;
    library::Track nothing;
    nothing.path = "/musique/rien.mp3";

    memory::Memory memory;
    memory::Memo memo;
    memo.bpm = 127.96;
    memo.key = 21;
    // The stored modification time matches no file: the entry is stale, yet the list shows it.
    memory.put(*remembered.path, memory::Entry{1, memo});
    memory::Memo key_memo;
    key_memo.key = 7;
    memory.put(*key_only.path, memory::Entry{1, key_memo});
    // get returns no entry for the stale path, yet the row checks below still show its tempo and
    // key.
    ASSERT_EQ(memory.get(*remembered.path), nullptr);

    const auto shown = app::row_tempo(remembered, memory);
    // The memo's 127.96 wins over the track's own bpm of 100 and shows with one decimal; the key
    // follows one space, right-aligned in three characters.
    EXPECT_EQ(shown.text, "128.0  8A");
    EXPECT_EQ(shown.key, 21);
    // A path the memory does not know shows the track's own bpm and no key.
    EXPECT_EQ(app::row_tempo(stated, memory).text, "128.0");
    EXPECT_EQ(app::row_tempo(stated, memory).key, std::nullopt);
    // With no tempo the text still starts with the separating space, then the key padded to three.
    EXPECT_EQ(app::row_tempo(key_only, memory).text, "  9B");
    // A track without a path shows its own bpm.
    EXPECT_EQ(app::row_tempo(cloud, memory).text, "90.0");
    // Neither a memo nor a bpm: the text is empty.
    EXPECT_EQ(app::row_tempo(nothing, memory).text, "");

    memo.key = 3;  // Eb major: 5B, padded to three characters
    memory.put(*remembered.path, memory::Entry{1, memo});
    EXPECT_EQ(app::row_tempo(remembered, memory).text, "128.0  5B");
    memo.key = 4;  // E major: 12B fills the three characters
    memory.put(*remembered.path, memory::Entry{1, memo});
    EXPECT_EQ(app::row_tempo(remembered, memory).text, "128.0 12B");
}

}  // namespace
