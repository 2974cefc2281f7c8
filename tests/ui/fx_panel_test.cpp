/*
 * Tests the effects panel (delay, echo and flanger) as the deck columns draw it: once per deck,
 * each in its own id scope, through a rig that draws it at a given width and plays pointer
 * gestures on it. Each test finds a switch or knob by its drawn label, acts on it, then checks the
 * deck's `FxParams` and the `Cmd::Fx` commands sent. The rig draws one frame and drains the sent
 * log in its constructor, so a test sees only the commands its own gestures cause.
 */
#include "ui/fx_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ui/panel_rig.h"

namespace {

using app_test::only;
using engine::Cmd;
using test_support::DrawnText;

// A deck column's content width in a 1600-point window.
constexpr float WIDTH = 497;

struct FxRig : ui_test::PanelRig {
    // The engine is attached before the draw callback is set. The closing `sent()` clears whatever
    // the first frame sent.
    explicit FxRig(float width = WIDTH, bool engine = true) : width(width) {
        if (engine) with_engine();
        draw(width, [this] {
            // Each deck's panel in its own id scope, as in the deck columns.
            for (int d : {0, 1}) {
                ImGui::PushID(d);
                app.fx_panel(static_cast<std::size_t>(d));
                ImGui::PopID();
            }
        });
        frame();
        sent();
    }

    // Three columns share the width less two 4-point gaps: at 497 each is (497 - 8) / 3 = 163
    // wide, so column 2 starts 2 × 167 = 334 points in.
    float column_width() const { return (width - 8) / 3; }
    float column_left(std::size_t i) const { return origin().x + static_cast<float>(i) * (column_width() + 4); }

    // The centre of a knob from its label (drawn 6 points above the knob's bottom, the disc 21 below
    // its top).
    ImVec2 knob(const char* label, int nth = 0) const {
        const DrawnText t = text(label, nth);
        // From the label's centre: +6 reaches the knob's bottom, -58 its top and +21 the disc's
        // centre, 31 points above the label's centre in all.
        return ImVec2(t.bounds.GetCenter().x, t.bounds.GetCenter().y + 6 - 58 + 21);
    }

    float width;
};

TEST(BeatText, QuartersAndEighthsAsFractionsOtherCountsAsNumbers) {
    struct Case {
        float beats;
        const char* text;
    };
    // Only eighths and quarters below one beat become fractions; 1.5 is printed as a decimal.
    for (const Case& c : {Case{0.125f, "1/8"}, Case{0.25f, "1/4"}, Case{0.5f, "1/2"}, Case{0.75f, "3/4"},
                          Case{1, "1"}, Case{2, "2"}, Case{16, "16"}, Case{32, "32"}, Case{1.5f, "1.5"}}) {
        EXPECT_EQ(app::beat_text(c.beats), c.text) << c.beats;
    }
}

TEST(FxPanel, SwitchesTurnTheirEffectOnAndSendTheWholeSettings) {
    struct Case {
        const char* name;
        int nth;  // 0: deck A's panel, 1: deck B's
        std::size_t deck;
        std::size_t effect;
    };
    // `nth` 1 picks the second drawn FLANGER, which is deck B's panel, so the command must name
    // deck 1.
    for (const Case& c : {Case{"DELAY", 0, 0, 0}, Case{"ECHO", 0, 0, 1}, Case{"FLANGER", 1, 1, 2}}) {
        SCOPED_TRACE(c.name);
        FxRig rig;
        // A nonzero amount set beforehand shows that the command carries the whole settings and
        // not just the switch.
        rig.app.decks[c.deck].fx.amount[c.effect] = 0.25f;
        rig.frame();
        const ImVec2 at = rig.text(c.name, c.nth).bounds.GetCenter();
        rig.click(at);
        fx::FxParams expected;
        expected.amount[c.effect] = 0.25f;
        expected.on[c.effect] = true;
        EXPECT_EQ(rig.app.decks[c.deck].fx, expected);
        EXPECT_EQ(rig.app.decks[1 - c.deck].fx, fx::FxParams{}) << "the other deck is untouched";
        auto fx = only<Cmd::Fx>(rig.sent());
        ASSERT_EQ(fx.size(), 1u);
        EXPECT_EQ(fx[0].deck, c.deck);
        EXPECT_EQ(fx[0].params, expected);

        // The same spot clicked again switches the effect off and sends one more command.
        rig.click(at);
        EXPECT_FALSE(rig.app.decks[c.deck].fx.on[c.effect]);
        fx = only<Cmd::Fx>(rig.sent());
        ASSERT_EQ(fx.size(), 1u);
        EXPECT_FALSE(fx[0].params.on[c.effect]);
    }
}

TEST(FxPanel, WithoutEngineTheSettingsStillChange) {
    FxRig rig(WIDTH, false);
    rig.click(rig.text("ECHO").bounds.GetCenter());
    EXPECT_TRUE(rig.app.decks[0].fx.on[1]);
}

TEST(FxPanel, DraggingADoseKnobSendsOneCommandPerFrameThatMovedIt) {
    FxRig rig;
    const ImVec2 dose = rig.knob("DOSE", 1);  // the echo's
    rig.drag(dose, ImVec2(dose.x, dose.y - 32));
    // The echo's amount starts at 0.5; 32 of 160 points adds 0.2.
    EXPECT_NEAR(rig.app.decks[0].fx.amount[1], 0.7f, 1e-5) << "32 points of a 160-point sweep";
    EXPECT_EQ(rig.app.decks[0].fx.amount[0], 0.5f);
    const auto fx = only<Cmd::Fx>(rig.sent());
    EXPECT_EQ(fx.size(), 4u) << "four frames of movement";
    ASSERT_FALSE(fx.empty());
    EXPECT_EQ(fx.back().params, rig.app.decks[0].fx);

    // The delay knob keeps the pointer while its label steps through 3/4 T to 1 T.
    FxRig delay;
    // The knob is found by the label it shows at its default, before the drag changes it.
    const ImVec2 time = delay.knob("1/2 T");
    delay.drag(time, ImVec2(time.x, time.y - 64));
    // 64 points up takes the delay from its default step to 4.0, which reads as 1 T.
    EXPECT_NEAR(delay.app.decks[0].fx.delay_time, 4.0f, 1e-5);
    EXPECT_TRUE(delay.shows("1 T"));

    // Hovering, pressing and releasing without moving: nothing.
    FxRig still;
    still.ui.move(dose);
    still.frame();
    still.ui.press();
    still.frame();
    still.frame();
    still.ui.release();
    still.frame();
    // Pressing and releasing without moving leaves every value as it was, so no command is sent.
    EXPECT_TRUE(still.sent().empty());
}

TEST(FxPanel, DoubleClickSetsTheDefaultAndSendsOnlyWhenThatChangesSomething) {
    struct Case {
        const char* knob;
        int nth;
        float start;
        // A pointer to member, so one case type covers the named float fields as well as the
        // per-effect amounts.
        float fx::FxParams::*field;  // null: the amount of `effect`
        std::size_t effect;
        float fallback;
    };
    const Case cases[] = {
        {"DOSE", 2, 0.1f, nullptr, 2, 0.7f},
        {"RETOUR", 0, 0.9f, &fx::FxParams::echo_feedback, 0, 0.6f},
        {"4T", 0, 4.6f, &fx::FxParams::flanger_sweep, 0, 2.0f},  // drawn at the default after the click
        {"DOSE", 0, 0.5f, nullptr, 0, 0.5f},                      // already at its default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        FxRig rig;
        // `value` aliases the field in the rig's own deck, so writes through it reach what the
        // panel draws.
        float& value = c.field ? rig.app.decks[0].fx.*c.field : rig.app.decks[0].fx.amount[c.effect];
        const bool at_default = c.start == c.fallback;
        // Find the knob where it is drawn at its default, then move the value away.
        const ImVec2 at = rig.knob(c.knob, c.nth);
        value = c.start;
        rig.frame();
        rig.double_click(at);
        EXPECT_EQ(value, c.fallback);
        const auto fx = only<Cmd::Fx>(rig.sent());
        // A double-click on a knob already at its default leaves nothing changed and must send
        // nothing.
        if (at_default) {
            EXPECT_TRUE(fx.empty());
        } else {
            ASSERT_EQ(fx.size(), 1u);
            EXPECT_EQ(fx[0].params, rig.app.decks[0].fx);
        }
    }
}

TEST(FxPanel, DelayAndFlangerKnobsReadTheirBeatsAtTheNearestStep) {
    struct Case {
        float delay;
        float flanger;
        const char* delay_label;
        const char* flanger_label;
    };
    // The stored values are steps, read at the nearest one: 2.4 gives 1/2 T and 2.5 the step above
    // it (3/4 T). For the flanger 0.49 gives 1 T and 3.5 gives 16 T.
    for (const Case& c : {Case{2.4f, 2.0f, "1/2 T", "4 T"}, Case{2.5f, 0.49f, "3/4 T", "1 T"},
                          Case{5.0f, 5.0f, "2 T", "32 T"}, Case{0.0f, 3.5f, "1/8 T", "16 T"}}) {
        SCOPED_TRACE(c.delay_label);
        FxRig rig;
        rig.app.decks[0].fx.delay_time = c.delay;
        rig.app.decks[0].fx.flanger_sweep = c.flanger;
        rig.frame();
        // The label counts only if its centre lies within the column's horizontal span: the delay
        // is in column 0 and the flanger in column 2.
        const auto in_column = [&](const char* label, std::size_t column) {
            for (const DrawnText& t : rig.texts()) {
                if (t.text == test_support::squeezed(label) && t.bounds.GetCenter().x > rig.column_left(column) &&
                    t.bounds.GetCenter().x < rig.column_left(column) + rig.column_width())
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(in_column(c.delay_label, 0));
        EXPECT_TRUE(in_column(c.flanger_label, 2));
    }
}

TEST(FxPanel, HoverTexts) {
    struct Case {
        const char* knob;
        int nth;
        std::function<void(fx::FxParams&)> set;
        const char* text;
    };
    const Case cases[] = {
        {"4 T", 0, [](fx::FxParams&) {}, "Un balayage tous les 4 temps — double-clic : valeur par défaut"},
        {"1/2 T", 0, [](fx::FxParams&) {}, "Retard : 1/2 temps — double-clic : valeur par défaut"},
        {"DOSE", 0, [](fx::FxParams& p) { p.amount[0] = 0.625f; }, "Dosage : 62.5 % — double-clic : valeur par défaut"},
        {"RETOUR", 0, [](fx::FxParams& p) { p.echo_feedback = 0.25f; },
         "Retour : 25 % — double-clic : valeur par défaut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        FxRig rig;
        const ImVec2 at = rig.knob(c.knob, c.nth);
        c.set(rig.app.decks[0].fx);
        rig.ui.move(at);
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.tooltip(), test_support::squeezed(c.text));
    }
    FxRig rig;
    rig.ui.move(rig.text("ECHO").bounds.GetCenter());
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.tooltip(),
              test_support::squeezed(
                  "Écho à bande : chaque répétition plus sombre ; la queue continue quand on coupe"));
}

TEST(FxPanel, SecondaryClickOnASwitchDoesNotSwitchIt) {
    FxRig rig;
    // Button 1 is the secondary button.
    rig.click(rig.text("DELAY").bounds.GetCenter(), 1);
    EXPECT_FALSE(rig.app.decks[0].fx.on[0]);
    EXPECT_TRUE(only<Cmd::Fx>(rig.sent()).empty());
}

TEST(FxPanel, InLearnModeNothingChangesAndNothingIsSent) {
    FxRig rig;
    // With learn mode on, a switch click and two knob drags must leave deck A's settings at their
    // defaults.
    rig.app.learn_mode = true;
    rig.click(rig.text("FLANGER").bounds.GetCenter());
    const ImVec2 dose = rig.knob("DOSE");
    rig.drag(dose, ImVec2(dose.x, dose.y - 40));
    const ImVec2 echo = rig.knob("RETOUR");
    rig.drag(echo, ImVec2(echo.x, echo.y + 40));
    EXPECT_EQ(rig.app.decks[0].fx, fx::FxParams{});
    EXPECT_TRUE(only<Cmd::Fx>(rig.sent()).empty());
}

TEST(FxPanel, ThreeColumnsFillTheWidthAndCentreTheirKnobs) {
    struct Case {
        float width;
        float knob_offset;  // from the column's left edge to the DOSE knob
    };
    // 497: columns of 163, knobs centred 35.5 in; 248: columns of 80, narrower than two knobs, so
    // the knobs start at the left edge.
    for (const Case& c : {Case{WIDTH, 35.5f}, Case{248, 0}}) {
        SCOPED_TRACE(c.width);
        FxRig rig(c.width);
        const float w = rig.column_width();
        int column = 0;
        for (const char* name : {"DELAY", "ECHO", "FLANGER"}) {
            EXPECT_NEAR(rig.text(name).bounds.GetCenter().x, rig.column_left(column) + w / 2, 1.5) << name;
            // +23 is half a knob's width, from the knob's left edge to its centre.
            const float dose = rig.column_left(column) + c.knob_offset + 23;
            // Deck A's panel is drawn first, so its DOSE labels come in column order and `column`
            // doubles as `nth`.
            EXPECT_NEAR(rig.text("DOSE", column).bounds.GetCenter().x, dose, 1.0) << name;
            ++column;
        }
    }
}

}  // namespace
