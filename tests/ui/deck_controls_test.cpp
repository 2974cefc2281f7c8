/*
 * Tests the controls under each deck: the overview strip that seeks, the time, tempo and key rows,
 * the tempo ÷2 and ×2 buttons, the transport row, CUE and play, and what still acts while a track
 * loads. Each test draws deck A's controls in a 350-point column through a PanelRig, moves the
 * pointer with its click and drag, then reads back what the frame drew and which engine commands
 * were sent. The rig's sent() is called once before a gesture with its result dropped, so the
 * later call holds only that gesture's commands.
 */
#include "ui/deck_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include "theme/palette.h"
#include "ui/panel_rig.h"

namespace {

using app_test::only;
using engine::Cmd;

// The column width the controls are drawn in; row_widths and the strip's shares below are all
// measured against it.
constexpr float WIDTH = 350;

// The deck controls of deck `deck` (A unless said) drawn in a 350-point column.
class DeckControls : public testing::Test {
protected:
    // Only registers what each frame draws (deck A's controls); nothing is drawn until a test
    // calls rig.frame().
    DeckControls() {
        rig.draw(WIDTH, [this] { rig.app.deck_controls(0); });
    }

    // The overview strip: the first row, the column's full width, 34 high.
    ImRect strip() const {
        // Built from the rig's origin, so it is only right after a frame has laid the column out.
        const ImVec2 o = rig.origin();
        return ImRect(o, ImVec2(o.x + WIDTH, o.y + app::OVERVIEW_HEIGHT));
    }

    // A 60 s track at 44100 Hz with `points` waveform points of peak 1.
    void load(std::size_t deck, std::optional<double> bpm, std::size_t points = 10336) {
        // With the default 10336 points a 60 s track of 2,646,000 frames gives about 256 frames
        // per point (10336 × 256 = 2,646,016).
        app::LoadedTrack track = app_test::track(bpm);
        track.waveform.assign(points, {1.0f, 0.5f, 0.0f});
        rig.app.decks[deck].loaded = std::move(track);
    }

    ui_test::PanelRig rig;
};

// Expected seeks are the pointer's share of the strip times the track's frames, held within the
// track: 0.5 gives 1,323,000, while 1.3 is held at 2,646,000 and −0.4 at 0.
TEST_F(DeckControls, OverviewSeeksWhereItIsClickedOrDragged) {
    rig.with_engine();
    load(0, 120.0);
    rig.frame();
    const ImRect s = strip();
    const double frames = 60.0 * 44100;
    struct Case {
        const char* name;
        float from, to;  // pointer x, as a share of the strip from its left edge; from == to: a click
        double seek;     // last position sent, frames
    };
    for (const Case& c : {Case{"left edge", 0.0f, 0.0f, 0.0}, Case{"middle", 0.5f, 0.5f, frames / 2},
                          Case{"dragged past the right edge", 0.5f, 1.3f, frames},
                          Case{"dragged past the left edge", 0.5f, -0.4f, 0.0}}) {
        // Drops what earlier cases sent, so the seeks read below come from this case's gesture
        // alone.
        rig.sent();
        const ImVec2 from(s.Min.x + c.from * s.GetWidth(), s.GetCenter().y);
        const ImVec2 to(s.Min.x + c.to * s.GetWidth(), s.GetCenter().y);
        if (c.from == c.to) {
            rig.click(from);
        } else {
            rig.drag(from, to);
        }
        // Only the last seek is compared, to within one frame, since a drag sends one per frame on
        // its way.
        const auto seeks = only<Cmd::Seek>(rig.sent());
        ASSERT_FALSE(seeks.empty()) << c.name;
        EXPECT_EQ(seeks.back().deck, 0u) << c.name;
        EXPECT_NEAR(seeks.back().pos, c.seek, 1.0) << c.name;
        if (c.from != c.to) {
            EXPECT_GE(seeks.size(), 2u) << c.name << ": every frame of the drag seeks";
        }
    }
}

// With no track the strip takes no seeks and draws no ACCENT columns inside itself, though
// something is still drawn in EXTREME.
TEST_F(DeckControls, OverviewOfAnEmptyDeckIsBareAndIgnoresClicks) {
    rig.with_engine();
    rig.frame();
    rig.click(strip().GetCenter());
    EXPECT_TRUE(only<Cmd::Seek>(rig.sent()).empty());
    EXPECT_LT(rig.ui.bounds(theme::ACCENT, strip()).GetWidth(), 0) << "no columns";
    EXPECT_GT(rig.ui.count(theme::EXTREME), 0);
}

// Positions as shares of 60 s: the head at a quarter, the loop from the half for 44100 frames (one
// sixtieth of the strip), hot cue 1 at 45 s (0.75) and the CUE point at a tenth.
TEST_F(DeckControls, OverviewShowsPlayedPartLoopCuesAndPlayHead) {
    rig.with_engine();
    load(0, 120.0);
    const double frames = 60.0 * 44100;
    app_test::set_position(rig.engine(), 0, frames / 4);
    app::Deck& deck = rig.app.decks[0];
    deck.loop_range = std::pair{frames / 2, frames / 2 + 44100};
    deck.hot_cues[1] = 45.0;
    deck.cue_point = frames / 10;
    rig.frame();
    const ImRect s = strip();
    const auto x = [&](double share) { return s.Min.x + static_cast<float>(share) * s.GetWidth(); };

    // Columns before the play head are dark, those after it red (thin lines are drawn 1.5 points
    // either side of their middle).
    EXPECT_NEAR(rig.ui.bounds(theme::DARK, s).Max.x, x(0.25), 2.5);
    EXPECT_NEAR(rig.ui.bounds(theme::ACCENT, s).Min.x, x(0.25), 2.5);
    // A full-scale peak reaches 15 points either side of the middle.
    EXPECT_NEAR(rig.ui.bounds(theme::ACCENT, s).GetHeight(), 30, 0.5);

    const ImRect loop = rig.ui.bounds(app::OVERVIEW_LOOP, ui_test::grown(s));
    EXPECT_NEAR(loop.Min.x, x(0.5), 0.5);
    EXPECT_NEAR(loop.Max.x, x(0.5) + s.GetWidth() / 60, 0.5);
    EXPECT_NEAR(loop.GetHeight(), app::OVERVIEW_HEIGHT, 0.5);
    EXPECT_NEAR(rig.ui.bounds(app::OVERVIEW_HOT_CUE, s).GetCenter().x, x(0.75), 1.0);
    EXPECT_NEAR(rig.ui.bounds(app::OVERVIEW_CUE, s).GetCenter().x, x(0.1), 1.0);
    const ImRect head = rig.ui.bounds(theme::WHITE, s);
    // The white play head is found by its colour; its width is compared with a marker's rather
    // than with a fixed value.
    EXPECT_NEAR(head.GetCenter().x, x(0.25), 1.0);
    EXPECT_NEAR(head.GetWidth() - rig.ui.bounds(app::OVERVIEW_HOT_CUE, s).GetWidth(), 1, 0.1)
        << "the play head is one point wider than the 1-point markers";
}

// Two points over 350 points of strip: each fills half, the 0.2 peak reaching 2 × 15 × 0.2 = 6
// points high and the full one 30. The two halves leave a point either side of the middle out,
// where the points meet.
TEST_F(DeckControls, OverviewRepeatsPointsOverWiderColumns) {
    load(0, 120.0, 2);
    rig.app.decks[0].loaded->waveform = {{0.2f, 0, 0}, {1.0f, 0, 0}};
    rig.frame();
    const ImRect s = strip();
    const ImRect left(s.Min, ImVec2(s.GetCenter().x - 1, s.Max.y));
    const ImRect right(ImVec2(s.GetCenter().x + 1, s.Min.y), s.Max);
    EXPECT_NEAR(rig.ui.bounds(theme::ACCENT, left).GetHeight(), 2 * 15 * 0.2f, 0.5);
    EXPECT_NEAR(rig.ui.bounds(theme::ACCENT, right).GetHeight(), 30, 0.5);
    EXPECT_NEAR(rig.ui.bounds(theme::ACCENT, left).GetWidth(), WIDTH / 2, 2);
}

// Seconds are cut, not rounded (59.999 gives 0:59, 75.9 gives 1:15), negatives show 0:00, and
// minutes are never folded into hours (3600 gives 60:00).
TEST(MinutesSeconds, WholeMinutesAndSecondsNeverNegative) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{42.5, "0:42"}, Case{75.9, "1:15"}, Case{3600, "60:00"},
                          Case{-3, "0:00"}, Case{59.999, "0:59"}}) {
        EXPECT_EQ(app::minutes_seconds(c.seconds), c.text) << c.seconds;
    }
}

// Elapsed is track time; remaining is what is left divided by 1 + pitch: at 15 s with pitch 0.5,
// 45 / 1.5 = 30 s, so −0:30. Past the end remaining stops at −0:00; before the start elapsed stays
// 0:00 and the whole minute remains.
TEST_F(DeckControls, TimeRowShowsElapsedTrackTimeAndRemainingRealTime) {
    rig.with_engine();
    struct Case {
        const char* name;
        bool loaded;
        double position;  // frames
        double pitch;
        const char* elapsed;
        const char* remaining;
    };
    for (const Case& c :
         {Case{"no track", false, 0, 0, "0:00", "-0:00"}, Case{"at 15 s", true, 15 * 44100.0, 0, "0:15", "-0:45"},
          Case{"at 15 s, 50 % faster", true, 15 * 44100.0, 0.5, "0:15", "-0:30"},
          Case{"past the end", true, 70 * 44100.0, 0, "1:10", "-0:00"},
          Case{"before the start", true, -4410.0, 0, "0:00", "-1:00"}}) {
        // A fresh deck each case, so a track loaded by an earlier case does not show in a "no
        // track" one.
        rig.app.decks[0] = app::Deck{};
        if (c.loaded) load(0, 120.0);
        rig.app.decks[0].pitch = c.pitch;
        app_test::set_position(rig.engine(), 0, c.position);
        rig.frame();
        const auto elapsed = rig.text(c.elapsed);
        const auto remaining = rig.text(c.remaining);
        EXPECT_EQ(elapsed.colour, theme::TEXT) << c.name;
        EXPECT_EQ(remaining.colour, theme::WEAK) << c.name;
        // Both times must sit on one row within 2 points, the elapsed one drawn the larger of the
        // two.
        EXPECT_NEAR(elapsed.bounds.GetCenter().y, remaining.bounds.GetCenter().y, 2) << c.name << ": one row";
        EXPECT_GT(elapsed.bounds.GetHeight(), remaining.bounds.GetHeight()) << c.name;
    }
}

// At 120 BPM and +5 % the row shows 126.0 with the file's 120.0 beside it, its own ÷2 and ×2, and
// the key. An empty deck shows "— BPM" in DARK and a track without a tempo "tempo non détecté" in
// WEAK, neither with buttons or key.
TEST_F(DeckControls, TempoRowTellsWhatIsKnownOfTheTempo) {
    struct Case {
        const char* name;
        bool loaded;
        std::optional<double> bpm;
        double pitch;
        const char* first;
        ImU32 colour;
        bool buttons;
    };
    for (const Case& c : {Case{"empty deck", false, {}, 0, "— BPM", theme::DARK, false},
                          Case{"no tempo", true, {}, 0, "tempo non détecté", theme::WEAK, false},
                          Case{"tempo at +5 %", true, 120.0, 0.05, "126.0 BPM", theme::HOT, true}}) {
        rig.app.decks[0] = app::Deck{};
        if (c.loaded) load(0, c.bpm);
        rig.app.decks[0].pitch = c.pitch;
        // The key is set even on the deck without a tempo, so its absence there comes from the
        // missing tempo.
        if (c.loaded) rig.app.decks[0].loaded->key = 21;
        rig.frame();
        EXPECT_EQ(rig.text(c.first).colour, c.colour) << c.name;
        // The loop row below has a ÷2 and a ×2 of its own.
        const auto count = [&](std::string_view text) {
            const auto texts = rig.texts();
            return std::count_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text == text; });
        };
        EXPECT_EQ(count("÷2"), c.buttons ? 2 : 1) << c.name;
        EXPECT_EQ(count("×2"), c.buttons ? 2 : 1) << c.name;
        EXPECT_EQ(rig.shows("(120.0)"), c.buttons) << c.name;
        EXPECT_EQ(rig.shows("8A"), c.buttons) << c.name << ": the key only beside a tempo";
    }
}

// key_label reads deck A's key against deck B's; the label is drawn HOT when compatible and in
// TEXT otherwise, and a B without a key never counts as compatible.
TEST_F(DeckControls, KeyIsHotWhenItMixesWithTheOtherDeck) {
    struct Case {
        std::uint8_t key;
        std::optional<std::uint8_t> other;  // absent: the other deck has no key
        const char* code;
        bool compatible;
    };
    for (const Case& c : {Case{21, 0, "8A", true}, Case{21, 16, "8A", true}, Case{21, 19, "8A", false},
                          Case{4, 11, "12B", true}, Case{4, 14, "12B", false}, Case{21, std::nullopt, "8A", false}}) {
        // Both decks are reloaded every case, replacing the previous case's keys.
        load(0, 120.0);
        load(1, 120.0);
        rig.app.decks[0].loaded->key = c.key;
        rig.app.decks[1].loaded->key = c.other;
        rig.frame();
        const auto label = app::key_label(rig.app.decks[0], rig.app.decks[1]);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->code, c.code);
        EXPECT_EQ(label->compatible, c.compatible) << c.code << " against " << (c.other ? int(*c.other) : -1);
        EXPECT_EQ(rig.text(c.code).colour, c.compatible ? theme::HOT : theme::TEXT) << c.code;
    }
}

// The cases show the first beat moved by whole beats of the new tempo until it lies within one
// beat of zero: 0.5 s at 174 BPM (a beat of 0.345 s) becomes 0.155, and −0.7 at 240 (0.25 s a
// beat) becomes −0.2. Halving 174 to 87 leaves 0.3 as it is.
TEST(CorrectTempo, HalvesOrDoublesAndKeepsTheFirstBeatWithinOneBeat) {
    struct Case {
        double bpm, offset, factor;
        double new_bpm, new_offset;
    };
    for (const Case& c : {Case{174, 0.3, 0.5, 87, 0.3}, Case{87, 0.5, 2, 174, 0.5 - 60.0 / 174},
                          Case{120, -0.7, 2, 240, -0.7 + 2 * 0.25}}) {
        app::Deck deck;
        deck.loaded = app_test::track(c.bpm, c.offset);
        app::correct_tempo(deck, c.factor);
        EXPECT_DOUBLE_EQ(*deck.loaded->bpm, c.new_bpm);
        EXPECT_NEAR(deck.loaded->offset, c.new_offset, 1e-12);
    }
}

// The tempo row's ÷2 and ×2 change the loaded track and the memory kept under the deck's path, and
// send the engine nothing; a frame between the clicks lays the row out again before "×2" is looked
// up.
TEST_F(DeckControls, HalfAndDoubleButtonsCorrectTheTempoWithoutACommand) {
    rig.with_engine();
    load(0, 174.0);
    rig.app.decks[0].loaded->offset = 0.3;
    rig.app.decks[0].path = "/musique/basse.flac";
    rig.frame();
    rig.click(rig.text("÷2").bounds.GetCenter());
    EXPECT_DOUBLE_EQ(*rig.app.decks[0].loaded->bpm, 87);
    EXPECT_DOUBLE_EQ(rig.app.decks[0].loaded->offset, 0.3);
    const memory::Memo* remembered = rig.app.memory.get("/musique/basse.flac");
    ASSERT_NE(remembered, nullptr) << "the corrected tempo is remembered";
    EXPECT_EQ(remembered->bpm, 87.0);
    rig.frame();
    rig.click(rig.text("×2").bounds.GetCenter());
    EXPECT_DOUBLE_EQ(*rig.app.decks[0].loaded->bpm, 174);
    EXPECT_TRUE(rig.sent().empty());
}

// The row's widths add up to the column: 6.7 × w2 plus four gaps of sx. CUE is one w2 wide from
// the left, so its label centres at w2 / 2, while SYNC is 1.2 × w2 wide at the right edge.
TEST_F(DeckControls, TransportButtonsShareTheRowInTheirProportions) {
    load(0, 120.0);
    rig.frame();
    const app::RowWidths w = app::row_widths(WIDTH, 6);
    EXPECT_NEAR(6.7f * w.w2 + 4 * w.sx, WIDTH, 0.01);
    const float left = rig.origin().x;
    EXPECT_NEAR(rig.text("CUE").bounds.GetCenter().x, left + w.w2 / 2, 1);
    EXPECT_NEAR(rig.text("SYNC").bounds.GetCenter().x, left + WIDTH - 0.6f * w.w2, 1);
}

// A fresh rig each case, deck B at 126 BPM or without a tempo. SYNC on a free deck sends one Rate
// and sets pitch to 126 / 120 − 1 = 0.05; with no tempo on B it does nothing, and when already on
// it only turns off.
TEST(DeckTransport, ButtonsChangeTheDeckAndTellTheEngine) {
    struct Case {
        const char* name;
        const char* button;
        bool b_has_tempo;  // the other deck's tempo, for SYNC
        bool sync_before;
        // expected
        bool reverse, ping_pong, sync;
        std::size_t rates, reverses, ping_pongs;
    };
    for (const Case& c : {Case{"reverse", "REVERSE", true, false, true, false, false, 0, 1, 0},
                          Case{"back and forth", "A/R", true, false, false, true, false, 0, 0, 1},
                          Case{"sync matches the other deck", "SYNC", true, false, false, false, true, 1, 0, 0},
                          Case{"sync without the other tempo", "SYNC", false, false, false, false, false, 0, 0, 0},
                          Case{"sync on turns it off", "SYNC", true, true, false, false, false, 0, 0, 0}}) {
        ui_test::PanelRig r;
        r.with_engine();
        r.app.decks[0].loaded = app_test::track(120.0);
        r.app.decks[1].loaded = app_test::track(c.b_has_tempo ? std::optional<double>(126.0) : std::nullopt);
        r.app.decks[0].sync = c.sync_before;
        r.draw(WIDTH, [&] { r.app.deck_controls(0); });
        r.frame();
        r.click(r.text(c.button).bounds.GetCenter());
        const auto cmds = r.sent();
        const app::Deck& deck = r.app.decks[0];
        EXPECT_EQ(deck.reverse, c.reverse) << c.name;
        EXPECT_EQ(deck.ping_pong, c.ping_pong) << c.name;
        EXPECT_EQ(deck.sync, c.sync) << c.name;
        EXPECT_EQ(only<Cmd::Rate>(cmds).size(), c.rates) << c.name;
        EXPECT_EQ(only<Cmd::Reverse>(cmds).size(), c.reverses) << c.name;
        EXPECT_EQ(only<Cmd::PingPong>(cmds).size(), c.ping_pongs) << c.name;
        // Every Reverse or PingPong sent must be for deck A and turn the mode on.
        for (const auto& cmd : only<Cmd::Reverse>(cmds)) EXPECT_TRUE(cmd.on && cmd.deck == 0);
        for (const auto& cmd : only<Cmd::PingPong>(cmds)) EXPECT_TRUE(cmd.on && cmd.deck == 0);
        if (c.sync) {
            EXPECT_NEAR(deck.pitch, 126.0 / 120.0 - 1, 1e-12);
        }
    }
}

// The same button acts on the engine's state: stopped at 5 s it sets the CUE point to 220500
// frames and sends nothing; playing at 9 s it sends a stop and a seek back to 220500.
TEST_F(DeckControls, CueButtonSetsOrReturnsToTheCuePoint) {
    rig.with_engine();
    load(0, 120.0);
    app_test::set_position(rig.engine(), 0, 5 * 44100.0);
    rig.frame();
    // Stopped: the CUE point is set where the deck stands; nothing is sent.
    rig.click(rig.text("CUE").bounds.GetCenter());
    EXPECT_EQ(rig.app.decks[0].cue_point, 5 * 44100.0);
    EXPECT_TRUE(rig.sent().empty());
    // Playing: the deck stops and goes back to the CUE point.
    app_test::set_position(rig.engine(), 0, 9 * 44100.0);
    app_test::set_playing(rig.engine(), 0, true);
    rig.click(rig.text("CUE").bounds.GetCenter());
    const auto cmds = rig.sent();
    ASSERT_EQ(only<Cmd::Play>(cmds).size(), 1u);
    EXPECT_FALSE(only<Cmd::Play>(cmds)[0].playing);
    ASSERT_EQ(only<Cmd::Seek>(cmds).size(), 1u);
    EXPECT_EQ(only<Cmd::Seek>(cmds)[0].pos, 5 * 44100.0);
}

// The play button is the second one of the row: it starts one gap after CUE's w2 and is 1.2 × w2
// wide, so its centre is w2 + sx + 0.6 × w2 from the left. The rectangle checked is that button, a
// point wider either side and 30 high.
TEST_F(DeckControls, PlayButtonShowsTheEnginesStateAndToggles) {
    rig.with_engine();
    load(0, 120.0);
    rig.frame();
    const ImRect cue = rig.text("CUE").bounds;
    const app::RowWidths w = app::row_widths(WIDTH, 6);
    const ImVec2 play(rig.origin().x + w.w2 + w.sx + 0.6f * w.w2, cue.GetCenter().y);
    const ImRect button(ImVec2(play.x - 0.6f * w.w2 - 1, play.y - 15), ImVec2(play.x + 0.6f * w.w2 + 1, play.y + 15));
    EXPECT_LT(rig.ui.bounds(theme::ACCENT, button).GetWidth(), 0) << "unlit while stopped";
    rig.click(play);
    auto plays = only<Cmd::Play>(rig.sent());
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_TRUE(plays[0].playing);

    // The light follows what the engine reports rather than the click, so the engine is set to
    // playing before the frame that is checked.
    app_test::set_playing(rig.engine(), 0, true);
    rig.ui.move(ImVec2(2000, 2000));
    rig.frame();
    EXPECT_GT(rig.ui.bounds(theme::ACCENT, button).GetWidth(), 0) << "lit while playing";
    rig.click(play);
    plays = only<Cmd::Play>(rig.sent());
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_FALSE(plays[0].playing);
}

// While a new track loads, the controls still show the previous track, stopped in the engine: no
// control moves it, loops it, turns it or re-tempos it, since the load resets all of that. Key lock
// and back and forth, which the load keeps, act at once; play asks for the coming track to start
// when it lands and lights up for it, CUE takes that back.
TEST(DeckControlsWhileLoading, OnlyWhatTheLoadKeepsActs) {
    using Gesture = std::function<void(ui_test::PanelRig&)>;
    // `nth` picks among equal labels: 0 is the tempo row's ÷2 or ×2 and 1 the loop row's, as the
    // tempo test above counts.
    const auto click = [](const char* text, int nth = 0) {
        return [text, nth](ui_test::PanelRig& r) { r.click(r.text(text, nth).bounds.GetCenter()); };
    };
    // Everything a control may change of deck A.
    const auto state = [](const app::Deck& d) {
        // Every field a control may change, compared as one tuple before and after the gesture.
        return std::tuple(d.loop_range, d.loop_beats, d.loop_in, d.cue_point, d.pitch, d.gliding, d.reverse, d.sync,
                          d.loaded->bpm, d.loaded->offset, d.keylock, d.ping_pong, d.autoplay, d.hot_cues);
    };
    // The first text equal to `text` in any window of the last frame, menus and popups included.
    const auto anywhere = [](std::string_view text) -> std::optional<ImVec2> {
        // Every draw list of the frame is searched, since the pad's menu is drawn in a window of
        // its own.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
            const auto texts = test_support::drawn_texts(*data->CmdLists[i]);
            if (const auto* found = test_support::find_text(texts, text)) return found->bounds.GetCenter();
        }
        return std::nullopt;
    };
    // The pad's menu, and its entry that erases the pad's cue when the menu offers it.
    const auto erase_cue = [anywhere](ui_test::PanelRig& r) {
        // Opens the menu of the pad showing hot cue 0 at 20 s; when the menu does not offer the
        // entry, the gesture ends after opening it.
        r.click(r.text("1 · 0:20").bounds.GetCenter(), 1);
        r.frame();
        if (const auto entry = anywhere("Effacer ce repère")) r.click(*entry);
    };
    // A double click into the tempo field, then "90" and Enter.
    const auto type_tempo = [](ui_test::PanelRig& r) {
        ImGuiIO& io = ImGui::GetIO();
        // Maps Enter to key 13 so that setting KeysDown[13] below is read as Enter.
        io.KeyMap[ImGuiKey_Enter] = 13;
        // Long enough after any earlier click for these two to make a double click of their own.
        for (int i = 0; i < 30; ++i) r.frame();
        r.double_click(r.text("120.00 bpm").bounds.GetCenter());
        EXPECT_FALSE(io.WantTextInput) << "tempo field: it takes typing";
        io.AddInputCharactersUTF8("90");
        r.frame();
        io.KeysDown[13] = true;
        r.frame();
        io.KeysDown[13] = false;
        r.frame();
    };
    struct Case {
        const char* name;
        Gesture gesture;
        std::function<void(app::Deck&)> changes;  // what the gesture changes; empty: nothing
        std::vector<std::size_t> sent;            // the kinds of the commands sent, in order
    };
    // A command's kind is compared by its index in the command variant.
    const auto kind = [](engine::Cmd::Kind k) { return k.index(); };
    // Only key lock and back and forth may change the deck, setting their flag and sending one
    // command each; every other gesture must leave it as it was and send nothing.
    const Case cases[] = {
        {"overview", [](ui_test::PanelRig& r) { r.click(ImVec2(r.origin().x + WIDTH / 2, r.origin().y + 10)); }, {}, {}},
        {"reverse", click("REVERSE"), {}, {}},
        {"sync", click("SYNC"), {}, {}},
        {"half-beat loop", click("½"), {}, {}},
        {"loop halved", click("÷2", 1), {}, {}},
        {"loop doubled", click("×2", 1), {}, {}},
        {"loop in", click("IN"), {}, {}},
        {"loop out", click("OUT"), {}, {}},
        {"loop left", click("SORTIR DE LA BOUCLE"), {}, {}},
        {"pitch slider",
         [](ui_test::PanelRig& r) {
             const ImRect label = r.text("PITCH").bounds;
             const ImRect value = r.text("+2.00 %").bounds;
             const ImVec2 from((label.Max.x + value.Min.x) / 2, label.GetCenter().y);
             r.drag(from, ImVec2(from.x + 40, from.y));
         },
         {}, {}},
        {"pitch zero", click("0"), {}, {}},
        {"glide", click("0·4s"), {}, {}},
        {"tempo halved", click("÷2"), {}, {}},
        {"first beat here", click("1er temps ici"), {}, {}},
        {"tempo field", type_tempo, {}, {}},
        {"erase a hot cue", erase_cue, {}, {}},
        {"key lock", click("KEY"), [](app::Deck& d) { d.keylock = true; }, {kind(Cmd::KeyLock{})}},
        {"back and forth", click("A/R"), [](app::Deck& d) { d.ping_pong = true; }, {kind(Cmd::PingPong{})}},
        {"cue", click("CUE"), {}, {}},
    };
    for (const Case& c : cases) {
        ui_test::PanelRig r;
        r.with_engine();
        app::Deck& deck = r.app.decks[0];
        // The previous track at 120 BPM with its first beat at 0.1 s, a loop from 1 to 1.5 s,
        // pitch +2 % (shown "+2.00 %") and hot cue 0 at 20 s (the "1 · 0:20" pad). Deck B plays at
        // 126, so SYNC has a tempo to match.
        deck.loaded = app_test::track(120.0, 0.1);
        deck.loaded->waveform.assign(10336, {1.0f, 0.5f, 0.0f});
        deck.path = "/musique/nouveau.flac";
        deck.loading = true;
        deck.loop_range = std::pair{1.0 * 44100, 1.5 * 44100};
        deck.loop_beats = 1.0;
        deck.loop_in = 3.0 * 44100;
        deck.pitch = 0.02;
        deck.hot_cues[0] = 20.0;  // the coming file's, remembered
        app_test::set_position(r.engine(), 0, 5.0 * 44100);
        r.app.decks[1].loaded = app_test::track(126.0);
        app_test::set_playing(r.engine(), 1, true);
        r.draw(WIDTH, [&] { r.app.deck_controls(0); });
        r.frame();
        r.sent();
        // The expected deck is copied before the gesture and given only the changes that case
        // allows.
        app::Deck expected = deck;
        if (c.changes) c.changes(expected);

        c.gesture(r);

        EXPECT_EQ(state(deck), state(expected)) << c.name;
        std::vector<std::size_t> sent;
        for (const auto& cmd : r.sent()) sent.push_back(cmd.kind.index());
        EXPECT_EQ(sent, c.sent) << c.name;
        // No gesture may store anything in the memory, since what the deck shows belongs to the
        // track being replaced.
        EXPECT_TRUE(r.app.memory.entries.empty()) << c.name << ": nothing remembered of the previous track";
    }
}

// Each click on play while loading flips autoplay (on, off, on) and sends nothing; the button is
// lit exactly while a start is pending, and CUE turns autoplay off.
TEST_F(DeckControls, PlayWhileLoadingLightsUpForTheComingTrackAndSendsNothing) {
    rig.with_engine();
    load(0, 120.0);
    rig.app.decks[0].loading = true;
    rig.frame();
    const ImRect cue = rig.text("CUE").bounds;
    const app::RowWidths w = app::row_widths(WIDTH, 6);
    const ImVec2 play(rig.origin().x + w.w2 + w.sx + 0.6f * w.w2, cue.GetCenter().y);
    const ImRect button(ImVec2(play.x - 0.6f * w.w2 - 1, play.y - 15), ImVec2(play.x + 0.6f * w.w2 + 1, play.y + 15));
    for (const bool pending : {true, false, true}) {
        rig.click(play);
        EXPECT_TRUE(rig.sent().empty()) << "the engine still holds the previous track";
        EXPECT_EQ(rig.app.decks[0].autoplay, pending);
        rig.ui.move(ImVec2(2000, 2000));
        rig.frame();
        EXPECT_EQ(rig.ui.bounds(theme::ACCENT, button).GetWidth() > 0, pending) << "lit while a start is pending";
    }
    rig.click(cue.GetCenter());
    EXPECT_FALSE(rig.app.decks[0].autoplay) << "CUE takes the start back";
}

}  // namespace
