// The lower rows of the deck controls, clicked headless through App::deck_controls: the commands
// each control sends and the deck fields it changes.

#include "ui/deck_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "theme/palette.h"
#include "ui/deck_controls.h"
#include "ui/panel_rig.h"

namespace {

using app_test::only;
using engine::Cmd;

constexpr float WIDTH = 420;
constexpr double RATE = 44100;

class DeckRows : public testing::Test {
protected:
    DeckRows() {
        rig.draw(WIDTH, [this] { rig.app.deck_controls(0); });
        rig.with_engine();
    }

    app::Deck& deck() { return rig.app.decks[0]; }

    // A 60-second track at 44100 Hz on deck A, standing at `seconds`.
    void load(std::optional<double> bpm = 120.0, double offset = 0, double seconds = 10) {
        deck() = app::Deck{};
        deck().loaded = app_test::track(bpm, offset);
        deck().path = "/musique/morceau.mp3";
        at(seconds);
    }
    void at(double seconds) { at_frame(seconds * RATE); }
    void at_frame(double frame) { app_test::set_position(rig.engine(), 0, frame); }

    // Clicks the control whose text is `text`: the nth such text of the deck's window, else the first
    // one in a menu or popup.
    void click(std::string_view text, int nth = 0, int button = 0) {
        rig.frame();
        const auto found = menu_text(text);
        rig.click(found && !rig.shows(text) ? found->bounds.GetCenter() : rig.text(text, nth).bounds.GetCenter(),
                  button);
    }

    // The first text equal to `text` in any window of the last frame (menus and popups included).
    static std::optional<test_support::DrawnText> menu_text(std::string_view text) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
            const auto texts = test_support::drawn_texts(*data->CmdLists[i]);
            if (const auto* found = test_support::find_text(texts, text)) return *found;
        }
        return std::nullopt;
    }
    bool shows_anywhere(std::string_view text) {
        rig.frame();
        return menu_text(text).has_value();
    }

    // Whether the toggle showing `text` is lit: ACCENT is painted just left of its text.
    bool lit(std::string_view text, int nth = 0) {
        rig.frame();
        const ImRect t = rig.text(text, nth).bounds;
        return painted(ImVec2(t.Min.x - 2, t.GetCenter().y), theme::ACCENT);
    }

    // Whether a triangle of `colour` covers `p` in the last frame's window draw list.
    bool painted(ImVec2 p, ImU32 colour) const {
        const ImDrawList& list = rig.ui.list();
        const auto side = [](ImVec2 a, ImVec2 b, ImVec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (unsigned k = 0; k < 3; ++k) v[k] = &list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i + k]];
                if (v[0]->col != colour || v[1]->col != colour || v[2]->col != colour) continue;
                const float d0 = side(v[0]->pos, v[1]->pos, p);
                const float d1 = side(v[1]->pos, v[2]->pos, p);
                const float d2 = side(v[2]->pos, v[0]->pos, p);
                if (std::abs(side(v[0]->pos, v[1]->pos, v[2]->pos)) < 1e-3f) continue;  // no area
                if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
            }
        }
        return false;
    }

    std::vector<Cmd::Loop> loops() { return only<Cmd::Loop>(rig.sent()); }

    // The deck has left its loop: no loop, no length, no IN point, and the engine was told.
    void expect_loop_left() {
        EXPECT_FALSE(deck().loop_range);
        EXPECT_FALSE(deck().loop_beats);
        EXPECT_FALSE(deck().loop_in);
        const auto sent = loops();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].range);
        EXPECT_FALSE(lit("IN"));
    }

    ui_test::PanelRig rig;
};

// ----- Row 3: beat loops -----

TEST_F(DeckRows, LoopButtonsSetALoopOnTheGridAndLightTheirLength) {
    struct Case {
        const char* button;
        int nth;              // "1", "2" and "4" are also hot-cue pads, drawn later
        double start, end;    // seconds
        double beats;
    };
    // 120 BPM, first beat at 0, the deck at 1.3 s.
    for (const Case& c : {Case{"½", 0, 1.25, 1.5, 0.5}, Case{"1", 0, 1.0, 1.5, 1}, Case{"4", 0, 1.0, 3.0, 4},
                          Case{"16", 0, 1.0, 9.0, 16}}) {
        load(120.0, 0, 1.3);
        deck().loop_beats.reset();
        deck().loop_range.reset();
        rig.sent();
        click(c.button, c.nth);
        ASSERT_TRUE(deck().loop_range) << c.button;
        EXPECT_NEAR(deck().loop_range->first, c.start * RATE, 1e-6) << c.button;
        EXPECT_NEAR(deck().loop_range->second, c.end * RATE, 1e-6) << c.button;
        EXPECT_EQ(deck().loop_beats, c.beats) << c.button;
        const auto sent = loops();
        ASSERT_EQ(sent.size(), 1u) << c.button;
        EXPECT_EQ(sent[0].range, deck().loop_range) << c.button;
        EXPECT_TRUE(lit(c.button, c.nth)) << c.button;
        for (const char* other : {"½", "8"}) {
            if (std::string_view(other) != c.button) {
                EXPECT_FALSE(lit(other)) << c.button << " lights " << other;
            }
        }
    }
}

TEST_F(DeckRows, TheSameLoopAgainLeavesItAndForgetsIn) {
    load(120.0, 0, 1.3);
    deck().loop_in = 1000.0;
    click("4");
    rig.sent();
    click("4");
    expect_loop_left();
    EXPECT_FALSE(lit("4"));
}

TEST_F(DeckRows, HalvingAndDoublingKeepTheStart) {
    struct Case {
        const char* name;
        const char* button;
        std::optional<std::pair<double, double>> range;
        std::optional<double> beats;
        std::optional<std::pair<double, double>> after;  // absent: the loop is left as it was
        std::optional<double> beats_after;
        const char* lights;                               // the loop button lit afterwards, if any
    };
    const double s = 44100;
    const Case cases[] = {
        {"a beat halved", "÷2", std::pair(s, s + 22050), 1.0, std::pair(s, s + 11025), 0.5, "½"},
        {"half a beat halved", "÷2", std::pair(s, s + 11025), 0.5, std::pair(s, s + 5512.5), 0.25, nullptr},
        {"too short to halve", "÷2", std::pair(s, s + 100), 1.0, std::nullopt, 1.0, "1"},
        {"sixteen beats doubled", "×2", std::pair(s, s + 16 * 22050), 16.0, std::pair(s, s + 32 * 22050), 32.0,
         nullptr},
        {"a beat doubled", "×2", std::pair(s, s + 22050), 1.0, std::pair(s, s + 44100), 2.0, "2"},
        {"a manual loop halved", "÷2", std::pair(s, s + 30000), std::nullopt, std::pair(s, s + 15000), std::nullopt,
         nullptr},
        {"a manual loop doubled", "×2", std::pair(s, s + 30000), std::nullopt, std::pair(s, s + 60000), std::nullopt,
         nullptr},
        {"no loop", "×2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        load();
        deck().loop_range = c.range;
        deck().loop_beats = c.beats;
        rig.sent();
        click(c.button, 1);  // the tempo row above has its own ÷2 and ×2
        const auto sent = loops();
        if (c.after) {
            EXPECT_EQ(deck().loop_range, c.after) << c.name;
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].range, c.after) << c.name;
        } else {
            EXPECT_EQ(deck().loop_range, c.range) << c.name;
            EXPECT_TRUE(sent.empty()) << c.name;
        }
        EXPECT_EQ(deck().loop_beats, c.beats_after) << c.name;
        for (const char* button : {"½", "1", "2", "4", "8", "16"}) {
            const bool want = c.lights != nullptr && std::string_view(button) == c.lights;
            EXPECT_EQ(lit(button), want) << c.name << ": " << button;
        }
    }
}

// ----- Row 4: manual loop -----

TEST_F(DeckRows, InAndOutMakeALoopBetweenThemInEitherOrder) {
    struct Case {
        const char* name;
        std::optional<double> in;  // frames; absent: OUT without IN
        double out;                // frames
        std::optional<std::pair<double, double>> loop;
    };
    for (const Case& c : {Case{"forward", 88200, 154350, std::pair(88200.0, 154350.0)},
                          Case{"out before in", 154350, 88200, std::pair(88200.0, 154350.0)},
                          Case{"within 64 frames", 88200, 88264, std::nullopt},
                          Case{"just over 64 frames", 88200, 88265, std::pair(88200.0, 88265.0)},
                          Case{"out without in", std::nullopt, 132300, std::nullopt}}) {
        load();
        deck().loop_beats = 4.0;  // a beat loop's length, kept where OUT does nothing
        if (c.in) {
            at_frame(*c.in);
            click("IN");
            EXPECT_EQ(deck().loop_in, *c.in) << c.name;
            EXPECT_TRUE(lit("IN")) << c.name;
        }
        rig.sent();
        at_frame(c.out);
        click("OUT");
        const auto sent = loops();
        EXPECT_EQ(deck().loop_range, c.loop) << c.name;
        if (c.loop) {
            EXPECT_FALSE(deck().loop_beats) << c.name << ": a manual loop has no length in beats";
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].range, c.loop) << c.name;
        } else {
            EXPECT_EQ(deck().loop_beats, 4.0) << c.name;
            EXPECT_TRUE(sent.empty()) << c.name;
        }
        EXPECT_EQ(deck().loop_in, c.in) << c.name << ": IN stays set";
        EXPECT_FALSE(lit("OUT")) << c.name;
    }
}

TEST_F(DeckRows, LoopExitClearsTheLoopAndIn) {
    load();
    rig.frame();
    EXPECT_TRUE(rig.shows("pas de boucle"));
    EXPECT_FALSE(lit("pas de boucle"));
    click("pas de boucle");
    EXPECT_TRUE(loops().empty()) << "nothing to leave";

    deck().loop_range = std::pair(1000.0, 9000.0);
    deck().loop_beats = 2.0;
    deck().loop_in = 1000.0;
    EXPECT_TRUE(lit("SORTIR DE LA BOUCLE"));
    click("SORTIR DE LA BOUCLE");
    expect_loop_left();
    EXPECT_TRUE(rig.shows("pas de boucle"));
}

TEST_F(DeckRows, LoopRowsFillTheColumn) {
    load();
    deck().loop_range = std::pair(1000.0, 9000.0);
    deck().loop_in = 1000.0;
    deck().loop_beats = 16.0;
    rig.frame();
    const float sx = ImGui::GetStyle().ItemSpacing.x;
    const app::RowWidths w = app::row_widths(WIDTH, sx);
    const float left = rig.origin().x;
    struct Case {
        const char* text;
        float from, to;  // x of the lit toggle, from the column's left edge
    };
    // Row 3: the LOOP label, then ½ to 16; row 4: IN under the label and ½, OUT under 1 and 2, and the
    // exit under 4 to ×2, ending with the row above.
    for (const Case& c : {Case{"16", 34 + 5 * (w.w3 + sx) + sx, 34 + 6 * (w.w3 + sx)},
                          Case{"IN", 0, 34 + w.w3 + sx},
                          Case{"SORTIR DE LA BOUCLE", 34 + 3 * (w.w3 + sx) + sx, WIDTH}}) {
        const float y = rig.text(c.text).bounds.GetCenter().y;
        const ImRect expected(ImVec2(left + c.from, y - 14), ImVec2(left + c.to, y + 14));
        // Each edge on the whole pixel nearest to where the shares of the width put it.
        const ImRect fill = rig.ui.edges(theme::ACCENT, ui_test::grown(expected, 1));
        EXPECT_NEAR(fill.Min.x, expected.Min.x, 0.5f + ui_test::EDGE_EXACT) << c.text;
        EXPECT_NEAR(fill.Max.x, expected.Max.x, 0.5f + ui_test::EDGE_EXACT) << c.text;
        EXPECT_NEAR(fill.Min.x, std::round(fill.Min.x), ui_test::EDGE_EXACT) << c.text;
        EXPECT_NEAR(fill.Max.x, std::round(fill.Max.x), ui_test::EDGE_EXACT) << c.text;
        EXPECT_NEAR(fill.GetHeight(), 28, ui_test::EDGE_EXACT) << c.text;
    }
}

TEST_F(DeckRows, SmallButtonsKeepTheirTextsWholeInANarrowColumn) {
    // A text cut by its button loses the ink of its last glyph: each must be as wide as in a wide
    // column, here the deck column of a 900-point-wide window.
    struct Case {
        const char* text;
        int nth;  // the tempo row above has its own ÷2 and ×2
    };
    load();
    for (const Case& c : {Case{"÷2", 1}, Case{"×2", 1}, Case{"0", 0}, Case{"0·4s", 0}}) {
        rig.draw(WIDTH, [this] { rig.app.deck_controls(0); });
        rig.frame();
        const float whole = rig.text(c.text, c.nth).bounds.GetWidth();
        rig.draw(232, [this] { rig.app.deck_controls(0); });
        rig.frame();
        EXPECT_NEAR(rig.text(c.text, c.nth).bounds.GetWidth(), whole, 0.5) << c.text;
    }
}

// ----- Row 5: pitch slider -----

class PitchSlider : public DeckRows {
protected:
    // The slider's rail: right of the PITCH label, left of its value text.
    ImRect rail() {
        rig.frame();
        const ImRect label = rig.text("PITCH").bounds;
        const float sx = ImGui::GetStyle().ItemSpacing.x;
        const float left = rig.origin().x + 40 + sx;
        const float width = std::max(WIDTH - 40 - sx - 80, 40.0f);
        return ImRect(ImVec2(left, label.GetCenter().y - 10), ImVec2(left + width, label.GetCenter().y + 10));
    }
};

TEST_F(PitchSlider, ClickingSetsThePitchWithinTheRangeAndLeavesSync) {
    struct Case {
        std::size_t range;
        float at;      // share of the rail from its left edge
        double pitch;
    };
    for (const Case& c : {Case{1, 1.0f, 0.08}, Case{1, 0.0f, -0.08}, Case{3, 1.0f, 0.5}, Case{0, 0.5f, 0.0}}) {
        load();
        deck().pitch_range = c.range;
        deck().pitch = 0.01;
        deck().sync = true;
        rig.sent();
        const ImRect r = rail();
        // The ends of the rail lie beyond the handle's travel: clicking there gives the range's ends.
        rig.click(ImVec2(std::clamp(r.Min.x + c.at * r.GetWidth(), r.Min.x + 2, r.Max.x - 2), r.GetCenter().y));
        EXPECT_NEAR(deck().pitch, c.pitch, 1e-6) << c.range << " at " << c.at;
        EXPECT_FALSE(deck().sync);
        const auto rates = only<Cmd::Rate>(rig.sent());
        ASSERT_FALSE(rates.empty());
        EXPECT_NEAR(rates.back().rate, 1 + c.pitch, 1e-6);
    }
}

TEST_F(PitchSlider, ANarrowerRangeKeepsThePitchUntilTheSliderMoves) {
    load();
    deck().pitch_range = 2;
    deck().pitch = 0.10;
    rig.frame();
    EXPECT_TRUE(rig.shows("+10.00 %"));
    click("±16");
    click("±6 %");
    EXPECT_EQ(deck().pitch_range, 0u);
    EXPECT_DOUBLE_EQ(deck().pitch, 0.10) << "changing the range sends and changes nothing";
    EXPECT_TRUE(rig.sent().empty());
    rig.frame();
    EXPECT_TRUE(rig.shows("+6.00 %")) << "the slider shows the pitch held inside the range";
    EXPECT_TRUE(rig.shows("±6"));
    const ImRect r = rail();
    rig.drag(ImVec2(r.Max.x - 8, r.GetCenter().y), ImVec2(r.Max.x - 20, r.GetCenter().y));
    EXPECT_LT(deck().pitch, 0.06);
    EXPECT_GT(deck().pitch, 0.0);
}

TEST_F(PitchSlider, TheSecondaryButtonNeverMovesThePitch) {
    load();
    deck().pitch = 0.02;
    rig.sent();
    const ImRect r = rail();
    rig.click(ImVec2(r.Max.x - 2, r.GetCenter().y), 1);
    EXPECT_DOUBLE_EQ(deck().pitch, 0.02);
    EXPECT_TRUE(only<Cmd::Rate>(rig.sent()).empty());
}

// ----- Row 6: pitch reset, glide, key lock, range, nudge -----

TEST_F(DeckRows, ZeroAndGlideBringTheSpeedBack) {
    struct Case {
        const char* name;
        const char* button;
        double pitch;
        bool gliding;
        double pitch_after;
        bool gliding_after;
        std::optional<double> rate;   // Cmd::Rate sent
        bool glide;                   // Cmd::Glide to 1.0 over 4 s sent
    };
    for (const Case& c : {
             Case{"zero", "0", 0.05, false, 0, false, 1.0, false},
             Case{"zero while gliding", "0", 0.03, true, 0, false, 1.0, false},
             Case{"zero at zero", "0", 0, false, 0, false, std::nullopt, false},
             Case{"glide starts", "0·4s", 0.05, false, 0.05, true, std::nullopt, true},
             Case{"glide stops where it is", "0·4s", 0.02, true, 0.02, false, 1.02, false},
             Case{"glide at zero", "0·4s", 0, false, 0, false, std::nullopt, false},
         }) {
        load();
        deck().pitch = c.pitch;
        deck().gliding = c.gliding;
        deck().sync = true;
        rig.sent();
        click(c.button);
        const auto sent = rig.sent();
        EXPECT_DOUBLE_EQ(deck().pitch, c.pitch_after) << c.name;
        EXPECT_EQ(deck().gliding, c.gliding_after) << c.name;
        const auto rates = only<Cmd::Rate>(sent);
        ASSERT_EQ(rates.size(), c.rate ? 1u : 0u) << c.name;
        if (c.rate) {
            EXPECT_DOUBLE_EQ(rates[0].rate, *c.rate) << c.name;
        }
        const auto glides = only<Cmd::Glide>(sent);
        ASSERT_EQ(glides.size(), c.glide ? 1u : 0u) << c.name;
        if (c.glide) {
            EXPECT_EQ(glides[0].target, 1.0);
            EXPECT_EQ(glides[0].seconds, 4.0f);
        }
        const bool leaves_sync = std::string_view(c.button) == "0" || c.glide;
        EXPECT_EQ(deck().sync, !leaves_sync) << c.name;
    }
}

TEST_F(DeckRows, GlideMenuChoosesTheDuration) {
    load();
    click("0·4s", 0, 1);
    for (const char* entry : {"1 s", "2 s", "4 s", "8 s", "16 s"}) EXPECT_TRUE(shows_anywhere(entry)) << entry;
    click("16 s");
    EXPECT_EQ(deck().glide_secs, 16.0f);
    rig.frame();
    EXPECT_TRUE(rig.shows("0·16s"));
    EXPECT_FALSE(shows_anywhere("16 s")) << "the menu closed";
}

TEST_F(DeckRows, KeyToggleSwitchesKeyLock) {
    load();
    EXPECT_FALSE(lit("KEY"));
    click("KEY");
    EXPECT_TRUE(deck().keylock);
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* keylock = std::get_if<Cmd::KeyLock>(&sent[0].kind);
    ASSERT_NE(keylock, nullptr);
    EXPECT_TRUE(keylock->on);
    EXPECT_NE(keylock->stretcher, nullptr) << "the deck's first key lock brings its stretcher";
    EXPECT_TRUE(lit("KEY"));
    click("KEY");
    EXPECT_FALSE(deck().keylock);
}

TEST_F(DeckRows, RangeBoxOffersTheFourRanges) {
    struct Case {
        const char* entry;
        std::size_t range;
        const char* closed;
    };
    for (const Case& c : {Case{"±6 %", 0, "±6"}, Case{"±16 %", 2, "±16"}, Case{"±50 %", 3, "±50"},
                          Case{"±8 %", 1, "±8"}}) {
        load();
        deck().pitch_range = 1;
        click("±8");
        click(c.entry);
        EXPECT_EQ(deck().pitch_range, c.range) << c.entry;
        rig.frame();
        EXPECT_TRUE(rig.shows(c.closed)) << c.entry;
        EXPECT_TRUE(rig.sent().empty()) << c.entry;
    }
}

TEST_F(DeckRows, NudgeButtonsBendOnlyWhileHeld) {
    load();
    rig.frame();
    // The two nudge buttons follow the 44-point range box, 34 points wide each.
    const ImRect box = rig.text("±8").bounds;
    const float sx = ImGui::GetStyle().ItemSpacing.x;
    const float box_left = box.Min.x - ImGui::GetStyle().FramePadding.x;
    const float y = box.GetCenter().y;
    struct Case {
        float x;
        double nudge;
    };
    for (const Case& c : {Case{box_left + 44 + sx + 17, -0.04}, Case{box_left + 44 + 2 * sx + 34 + 17, 0.04}}) {
        rig.ui.move(ImVec2(c.x, y));
        rig.frame();
        rig.ui.press();
        rig.frame();
        EXPECT_DOUBLE_EQ(deck().button_nudge, c.nudge);
        rig.frame();
        EXPECT_DOUBLE_EQ(deck().button_nudge, c.nudge) << "every frame while held";
        rig.ui.release();
        rig.frame();
        EXPECT_DOUBLE_EQ(deck().button_nudge, 0);
    }
}

TEST_F(DeckRows, SpeedRowNarrowsToFitANarrowColumn) {
    struct Case {
        float width;
        float key;  // width of the KEY toggle
    };
    // 44 + 24 + 58 + 40 + 44 + 34 + 34 points and six gaps of 6 fit from 314 points on; below, the
    // 44-point indent gives way first, then the controls narrow alike.
    for (const Case& c : {Case{420, 40}, Case{314, 40}, Case{280, 40}, Case{232, 40 * (232 - 36) / 234.0f}}) {
        rig.draw(c.width, [this] { rig.app.deck_controls(0); });
        load();
        deck().keylock = true;
        rig.frame();
        const ImRect key = rig.text("KEY").bounds;
        const float left = rig.origin().x;
        const ImRect row(ImVec2(left - 50, key.Min.y - 10), ImVec2(left + c.width + 100, key.Max.y + 10));
        const ImRect lit = rig.ui.bounds(theme::ACCENT, row);
        EXPECT_NEAR(lit.GetWidth() + 1, c.key, 0.6) << c.width;
        // The nudge + button, last of the row, ends inside the column.
        EXPECT_LE(rig.ui.bounds(theme::BORDER, row).Max.x, left + c.width + 0.5f) << c.width;
    }
}

// ----- Row 7: beat grid -----

TEST_F(DeckRows, GridWrapsIntoOneBeat) {
    struct Case {
        double seconds, bpm, wrapped;
    };
    for (const Case& c : {Case{0.002 - 0.005, 120, 0.497}, Case{0.498 + 0.005, 120, 0.003}, Case{1.3, 120, 0.3},
                          Case{-1.3, 120, 0.2}, Case{0.25, 120, 0.25}, Case{-1e-18, 120, 0.0}}) {
        const double got = app::grid_wrap(c.seconds, c.bpm);
        EXPECT_NEAR(got, c.wrapped, 1e-12) << c.seconds;
        EXPECT_GE(got, 0);
        EXPECT_LT(got, 60 / c.bpm);
    }
}

class GridRow : public DeckRows {
protected:
    // The grid buttons: right of the GRILLE label, 26 points wide each.
    ImVec2 grid_button(int n) {
        rig.frame();
        const ImRect label = rig.text("GRILLE").bounds;
        const float sx = ImGui::GetStyle().ItemSpacing.x;
        return ImVec2(rig.origin().x + 40 + sx + n * (26 + sx) + 13, label.GetCenter().y);
    }
    // Types `text` into the tempo field and presses Enter.
    void type_tempo(const char* text) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = 13;
        // Long enough after the last click for the next two to make a double click of their own.
        for (int i = 0; i < 30; ++i) rig.frame();
        const ImRect field = rig.text(fmt::format("{:.2f} bpm", deck().loaded->bpm.value_or(0.0))).bounds;
        rig.double_click(field.GetCenter());
        io.AddInputCharactersUTF8(text);
        rig.frame();
        io.KeysDown[13] = true;
        rig.frame();
        io.KeysDown[13] = false;
        rig.frame();
    }
    std::optional<double> remembered_offset() {
        const auto found = rig.app.memory.entries.find(*deck().path);
        if (found == rig.app.memory.entries.end()) return std::nullopt;
        return found->second.memo.offset;
    }
};

TEST_F(GridRow, ButtonsMoveTheFirstBeatByFiveMillisecondsAndRememberIt) {
    struct Case {
        int button;  // 0 back, 1 forward
        double offset, after;
    };
    for (const Case& c : {Case{0, 0.002, 0.497}, Case{1, 0.498, 0.003}, Case{1, 0.1, 0.105}, Case{0, 0.1, 0.095}}) {
        load(120.0, c.offset);
        rig.click(grid_button(c.button));
        EXPECT_NEAR(deck().loaded->offset, c.after, 1e-12);
        ASSERT_TRUE(remembered_offset());
        EXPECT_NEAR(*remembered_offset(), c.after, 1e-12);
    }
    load(std::nullopt, 0.2);
    rig.app.memory = memory::Memory{};
    rig.click(grid_button(0));
    EXPECT_EQ(deck().loaded->offset, 0.2) << "no grid without a tempo";
    EXPECT_FALSE(rig.app.memory.entries.contains(*deck().path));
}

TEST_F(GridRow, FirstBeatHereTakesThePositionWithinOneBeat) {
    load(120.0, 0.1, 1.3);
    click("1er temps ici");
    EXPECT_NEAR(deck().loaded->offset, 0.3, 1e-9);
    EXPECT_NEAR(remembered_offset().value_or(-1), 0.3, 1e-9);
}

TEST_F(GridRow, TypedTempoIsTakenFromFortyUpToTwoHundredFifty) {
    struct Case {
        const char* typed;
        std::optional<double> bpm_before;
        std::optional<double> bpm;
        double offset;  // first beat afterwards, from 0.45 s
    };
    for (const Case& c : {Case{"39", 120.0, 120.0, 0.45}, Case{"300", 120.0, 250.0, 0.45 - 0.24},
                          Case{"150", 120.0, 150.0, 0.05}, Case{"120", std::nullopt, 120.0, 0.45}}) {
        load(c.bpm_before, 0.45);
        type_tempo(c.typed);
        EXPECT_EQ(deck().loaded->bpm, c.bpm) << c.typed;
        EXPECT_NEAR(deck().loaded->offset, c.offset, 1e-9) << c.typed;
        EXPECT_EQ(rig.app.memory.entries.contains(*deck().path), c.bpm != c.bpm_before) << c.typed;
    }
}

TEST_F(GridRow, DraggingTheTempoWritesTheMemoryOnceWhenTheDragEnds) {
    test_support::TempDir dir;
    rig.app.memory.path = dir / "analyses.tsv";
    load(120.0, 0.45);
    rig.frame();
    const ImVec2 from = rig.text("120.00 bpm").bounds.GetCenter();
    // A frame that wrote the memory file leaves it behind; it is taken away to see the next write.
    int writes = 0;
    const auto frame = [&] {
        rig.frame();
        rig.app.memory_saver.wait_idle();  // the memory is written by its own thread
        if (std::filesystem::remove(*rig.app.memory.path)) ++writes;
    };
    rig.ui.move(from);
    frame();
    rig.ui.press();
    frame();
    double before = *deck().loaded->bpm;
    for (int step = 1; step <= 6; ++step) {
        rig.ui.move(ImVec2(from.x + 10.0f * static_cast<float>(step), from.y));
        frame();
        EXPECT_GT(*deck().loaded->bpm, before) << "the tempo follows the drag, step " << step;
        before = *deck().loaded->bpm;
    }
    EXPECT_EQ(writes, 0) << "nothing written while the drag goes on";
    rig.ui.release();
    frame();
    EXPECT_EQ(writes, 1) << "written when the drag ends";
    frame();
    frame();
    EXPECT_EQ(writes, 1) << "and only then";
    ASSERT_TRUE(rig.app.memory.entries.contains(*deck().path));
    EXPECT_EQ(rig.app.memory.entries.at(*deck().path).memo.bpm, deck().loaded->bpm) << "the tempo the drag ended on";
}

TEST_F(GridRow, ATypedTempoIsWrittenAtOnce) {
    test_support::TempDir dir;
    rig.app.memory.path = dir / "analyses.tsv";
    load(120.0, 0.45);
    for (int i = 0; i < 30; ++i) rig.frame();
    rig.double_click(rig.text("120.00 bpm").bounds.GetCenter());
    rig.app.memory_saver.wait_idle();  // the memory is written by its own thread
    ASSERT_FALSE(std::filesystem::exists(*rig.app.memory.path));
    ImGui::GetIO().AddInputCharactersUTF8("150");
    rig.frame();
    rig.app.memory_saver.wait_idle();
    EXPECT_EQ(deck().loaded->bpm, 150.0);
    EXPECT_TRUE(std::filesystem::exists(*rig.app.memory.path)) << "written while the field is still being edited";
    ASSERT_TRUE(rig.app.memory.entries.contains(*deck().path));
    EXPECT_EQ(rig.app.memory.entries.at(*deck().path).memo.bpm, 150.0);
}

TEST_F(GridRow, WithoutATrackTheFieldAndButtonDoNothing) {
    rig.frame();
    EXPECT_TRUE(rig.shows("0.00 bpm"));
    click("1er temps ici");
    EXPECT_FALSE(deck().loaded);
}

// ----- Row 8: hot cues -----

TEST_F(DeckRows, HotCuePadsShowTheirTime) {
    load();
    deck().hot_cues = {42.5, 75.9, std::nullopt, -3.0};
    rig.frame();
    EXPECT_TRUE(rig.shows("1 · 0:42"));
    EXPECT_TRUE(rig.shows("2 · 1:15"));
    EXPECT_TRUE(rig.shows("4 · 0:00"));
    EXPECT_TRUE(lit("1 · 0:42"));
    // Pad 3 reads its number alone, unlit; the first "3" is no loop button.
    EXPECT_FALSE(lit("3"));
}

TEST_F(DeckRows, HotCuePadsJumpOrStore) {
    load(120.0, 0, 12.0);
    deck().hot_cues[1] = 42.5;
    click("2 · 0:42");
    const auto seeks = only<Cmd::Seek>(rig.sent());
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks[0].pos, 42.5 * RATE);

    // The render has taken the jump and played on to 50 s.
    at(50.0);
    click("3");
    EXPECT_EQ(deck().hot_cues[2], 50.0);
    EXPECT_TRUE(rig.app.memory.entries.contains(*deck().path)) << "a new cue is remembered";
    rig.frame();
    EXPECT_TRUE(rig.shows("3 · 0:50"));
}

// A cue stored right after a jump, before the render has played a block since, is where the jump
// went, not where the deck stood before it.
TEST_F(DeckRows, ACueStoredRightAfterAJumpIsWhereTheJumpWent) {
    load(120.0, 0, 12.0);
    deck().hot_cues[1] = 42.5;
    click("2 · 0:42");
    click("3");
    EXPECT_EQ(deck().hot_cues[2], 42.5);
}

// While a load is under way the deck still holds the previous track, but its path and pads are
// the new file's already.
TEST_F(DeckRows, HotCuePadsDoNothingWhileTheDeckLoads) {
    load(120.0, 0, 12.0);
    deck().loading = true;
    deck().path = "/musique/suivant.mp3";
    deck().hot_cues[1] = 42.5;
    rig.sent();
    click("2 · 0:42");
    click("3");
    EXPECT_TRUE(only<Cmd::Seek>(rig.sent()).empty()) << "no jump within the previous track";
    EXPECT_FALSE(deck().hot_cues[2]) << "no cue from the previous track's position";
    EXPECT_FALSE(rig.app.memory.entries.contains(*deck().path));
}

TEST_F(DeckRows, HotCueMenuClearsASetPad) {
    load();
    deck().hot_cues[0] = 20.0;
    click("1 · 0:20", 0, 1);
    EXPECT_TRUE(shows_anywhere("Effacer ce repère"));
    rig.sent();
    click("Effacer ce repère");
    EXPECT_FALSE(deck().hot_cues[0]);
    EXPECT_TRUE(rig.sent().empty()) << "clearing a cue sends nothing";
    ASSERT_TRUE(rig.app.memory.entries.contains(*deck().path));
    EXPECT_FALSE(rig.app.memory.entries.at(*deck().path).memo.cues[0]);
    EXPECT_FALSE(shows_anywhere("Effacer ce repère")) << "the menu closed";

    click("2", 1, 1);  // an empty pad: its menu has only the MIDI items
    EXPECT_FALSE(shows_anywhere("Effacer ce repère"));
}

}  // namespace
