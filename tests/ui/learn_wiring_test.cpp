// Learn mode on the built panels: every learnable control of the mixer, the transport row and the
// deck header becomes the learn target when clicked in learn mode, without acting.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/centre.h"
#include "ui/deck_controls.h"
#include "ui/deck_header.h"
#include "ui/mixer_strip.h"
#include "ui/panel_rig.h"

namespace {

using midi::Action;

// Checks learn mode on three built panels. For each case a fresh PanelRig draws one panel with
// both decks holding tracks, turns learn mode on and clicks a point computed from the drawn
// labels. The click must make that control's Action the learn target, leave the decks, crossfader
// and master untouched, and send nothing. Case pairs a trace name, a locator run against the drawn
// frame, and the expected Action, and learn_each runs every case against one draw callback.
constexpr float MIXER_WIDTH = app::MIXER_COLUMN_WIDTH - 18;
// Width the deck panels are drawn at; the play locator passes it to row_widths so its computed
// point matches the drawn row.
constexpr float DECK_WIDTH = 350;

struct Case {
    const char* name;
    std::function<ImVec2(const ui_test::PanelRig&)> where;  // a point on the control
    Action action;
};

// Clicks each control in learn mode: it becomes the target; nothing moves and nothing is sent.
void learn_each(const std::function<void(ui_test::PanelRig&)>& draw, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps one click's effects from reaching the next case.
        ui_test::PanelRig rig;
        rig.with_engine();
        rig.app.decks[0].loaded = app_test::track(120.0);
        rig.app.decks[1].loaded = app_test::track(124.0);
        rig.app.crossfader = 0.3f;
        draw(rig);
        // Learn mode is set after the panel is registered and before the only frame, so the frame
        // that lays out the controls already runs in learn mode.
        rig.app.learn_mode = true;
        rig.frame();
        // The decks are copied after that frame, so the comparisons below catch any change made by
        // the click itself.
        const auto before = rig.app.decks;
        rig.click(c.where(rig));
        // When nothing was learned, the failure message prints BrowseDown's text as a filler.
        EXPECT_EQ(rig.app.midi.learn, c.action) << rig.app.midi.learn.value_or(Action::BrowseDown).text();
        EXPECT_TRUE(rig.sent().empty());
        EXPECT_EQ(rig.app.crossfader, 0.3f);
        // The master level is never set here, so 0.9 is the value the rig starts with and must
        // keep.
        EXPECT_EQ(rig.app.master, 0.9f);
        for (std::size_t d : {0, 1}) {
            EXPECT_EQ(rig.app.decks[d].volume, before[d].volume);
            EXPECT_EQ(rig.app.decks[d].eq, before[d].eq);
            EXPECT_EQ(rig.app.decks[d].pfl, before[d].pfl);
            EXPECT_EQ(rig.app.decks[d].reverse, before[d].reverse);
            EXPECT_EQ(rig.app.decks[d].sync, before[d].sync);
        }
    }
}

ImVec2 at_text(const ui_test::PanelRig& rig, const char* text, int nth = 0) {
    return rig.text(text, nth).bounds.GetCenter();
}

// The centre of the knob labelled `text` (its label sits 6 points above the knob's bottom).
ImVec2 knob(const ui_test::PanelRig& rig, const char* text, int nth = 0) {
    const ImVec2 label = at_text(rig, text, nth);
    // Net offset: label y + 6 - 58 + 21 = label y - 31, so a label centred at y = 200 gives a
    // click at y = 169, straight above it.
    return ImVec2(label.x, label.y + 6 - 58 + 21);
}

TEST(LearnWiring, MixerControlsBecomeTheTarget) {
    const auto slider_under = [](const char* label) {
        return [label](const ui_test::PanelRig& rig) {
            // Horizontal middle of the mixer column; vertically, half a frame height below a point
            // 5 under the label's bottom edge.
            return ImVec2(rig.origin().x + MIXER_WIDTH / 2,
                          rig.text(label).bounds.Max.y + 5 + ImGui::GetFrameHeight() / 2);
        };
    };
    const std::vector<Case> cases = {
        {"pre-listen B", [](const auto& rig) { return at_text(rig, "CASQUE", 1); }, {Action::Pfl, 1}},
        {"high EQ of B", [](const auto& rig) { return knob(rig, "AIGUS", 1); }, {Action::Eq, 1, 2}},
        {"low EQ of A", [](const auto& rig) { return knob(rig, "GRAVES", 0); }, {Action::Eq, 0, 0}},
        {"fader of A",
         [](const auto& rig) {
             const ImRect low = rig.text("GRAVES").bounds;
             // x starts at the low-EQ label's centre, moves left by half of FADER_WIDTH + 16 and
             // then right by half a fader; y is 11 below that centre plus half the fader's length.
             return ImVec2(low.GetCenter().x - (app::FADER_WIDTH + 6 + 10) / 2 + app::FADER_WIDTH / 2,
                           low.GetCenter().y + 11 + app::FADER_LENGTH / 2);
         },
         {Action::Volume, 0}},
        {"crossfader", slider_under("A  ‹  CROSSFADER  ›  B"), Action::Crossfader},
        {"crossfader to the middle", [](const auto& rig) { return at_text(rig, "½"); }, Action::CrossMid},
        {"crossfader to B", [](const auto& rig) { return at_text(rig, "B", 1); }, Action::CrossB},
        {"master", slider_under("MASTER"), Action::Master},
        {"headphone mix", [](const auto& rig) { return knob(rig, "MIX"); }, Action::CueMix},
        {"headphone volume", [](const auto& rig) { return knob(rig, "VOL."); }, Action::CueVolume},
    };
    learn_each(
        [](ui_test::PanelRig& rig) {
            // Clears the spy engine's cue setting before the mixer is drawn.
            rig.spy.engine.config.cue = std::string();
            rig.draw(MIXER_WIDTH, [&rig] { rig.app.mixer(); });
        },
        cases);
}

TEST(LearnWiring, TransportAndCoverBecomeTheTarget) {
    const std::vector<Case> cases = {
        {"CUE", [](const auto& rig) { return at_text(rig, "CUE"); }, {Action::Cue, 1}},
        {"play",
         [](const auto& rig) {
             const app::RowWidths w = app::row_widths(DECK_WIDTH, 6);
             // x is the rig origin plus w.w2, w.sx and 0.6 of w.w2, all from
             // row_widths(DECK_WIDTH, 6); y is the CUE label's.
             return ImVec2(rig.origin().x + w.w2 + w.sx + 0.6f * w.w2, at_text(rig, "CUE").y);
         },
         {Action::Play, 1}},
        {"reverse", [](const auto& rig) { return at_text(rig, "REVERSE"); }, {Action::Reverse, 1}},
        {"back and forth", [](const auto& rig) { return at_text(rig, "A/R"); }, {Action::PingPong, 1}},
        {"SYNC", [](const auto& rig) { return at_text(rig, "SYNC"); }, {Action::Sync, 1}},
    };
    learn_each([](ui_test::PanelRig& rig) { rig.draw(DECK_WIDTH, [&rig] { rig.app.deck_controls(1); }); }, cases);
    // The deck header runs through learn_each on its own, with one case: a click 20 points in from
    // the panel's top-left corner must learn Load for deck 0.
    learn_each([](ui_test::PanelRig& rig) { rig.draw(DECK_WIDTH, [&rig] { rig.app.deck_header(0); }); },
               {{"cover", [](const auto& rig) { return ImVec2(rig.origin().x + 20, rig.origin().y + 20); },
                 {Action::Load, 0}}});
}

}  // namespace
