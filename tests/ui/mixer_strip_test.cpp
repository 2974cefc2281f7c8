/*
 * Checks the mixer column by drawing `app.mixer()` headless, pressing, dragging or double-clicking
 * its controls, and then checking both the App's fields and the commands the spy engine received.
 * `MixerRig` prepares the routing, installs the engine, draws a first frame and empties the
 * command list, so each test sees only what its own pointer actions sent. The helpers find a
 * control from the bounds of the text drawn near it, so a test has to call `frame()` after
 * changing the App before it can locate anything. Each table-driven case builds a new rig, so no
 * state carries over between cases.
 */
#include "ui/mixer_strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "theme/palette.h"
#include "ui/centre.h"
#include "ui/panel_rig.h"

namespace {

using app_test::only;
using engine::Cmd;
using test_support::DrawnText;

// The mixer column's content width.
constexpr float WIDTH = app::MIXER_COLUMN_WIDTH - 18;

// Extends `PanelRig` for the mixer at the fixed column width; by default both the headphones and
// the input are routed.
struct MixerRig : ui_test::PanelRig {
    explicit MixerRig(bool headphones = true, bool input = true) {
        // When `headphones` is false, config.cue stays as the spy engine created it; the unrouted
        // test below checks what the strip draws then.
        if (headphones) spy.engine.config.cue = std::string();
        if (input) spy.engine.config.input = std::string();
        // Must come after the config writes: `with_engine` moves `spy.engine` into the App, and
        // later writes to the spy would not reach the App's engine.
        with_engine();
        draw(WIDTH, [this] { app.mixer(); });
        // The first frame lays out the texts that `text()` and the position helpers search.
        frame();
        // Discards whatever the first frame sent, so each test counts only the commands its own
        // clicks and drags caused.
        sent();
    }

    // The region's left edge as recorded in the most recent frame.
    float left() const { return origin().x; }

    // The middle of the horizontal slider whose label is `label`.
    ImVec2 slider_under(const char* label) const {
        const DrawnText t = text(label);
        // The slider is taken to start 5 points under its label and to be one frame high; e.g. a
        // label ending at y=100 with a frame height of 20 gives y=115.
        return ImVec2(left() + WIDTH / 2, t.bounds.Max.y + 5 + ImGui::GetFrameHeight() / 2);
    }

    // The centre of the knob labelled `label` (the label sits 6 points above the knob's bottom).
    ImVec2 knob(const char* label, int nth = 0) const {
        const DrawnText t = text(label, nth);
        // The net offset is 6 − 58 + 21 = −31, so a label centred at y=200 puts the pointer at
        // y=169.
        return ImVec2(t.bounds.GetCenter().x, t.bounds.GetCenter().y + 6 - 58 + 21);
    }
};

// Each case clicks one labelled control once and checks the App field and the single command it
// triggers.
TEST(MixerStrip, ButtonsAndTogglesSetTheirFieldAndTellTheEngine) {
    struct Case {
        const char* name;
        const char* text;
        int nth;  // among the texts equal to `text`, in drawing order
        std::function<void(const app::App&, const std::vector<Cmd>&)> check;
    };
    const Case cases[] = {
        {"pre-listen A", "CASQUE", 0,
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_TRUE(app.decks[0].pfl);
             EXPECT_FALSE(app.decks[1].pfl);
             // The Pfl commands from `cmds`; exactly one must be there, for the clicked deck.
             const auto pfl = only<Cmd::Pfl>(cmds);
             ASSERT_EQ(pfl.size(), 1u);
             EXPECT_EQ(pfl[0].deck, 0u);
             EXPECT_TRUE(pfl[0].on);
         }},
        {"pre-listen B", "CASQUE", 1,
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_TRUE(app.decks[1].pfl);
             const auto pfl = only<Cmd::Pfl>(cmds);
             ASSERT_EQ(pfl.size(), 1u);
             EXPECT_EQ(pfl[0].deck, 1u);
         }},
        {"crossfader to A", "A", 1,  // the first "A" heads deck A's strip
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_EQ(app.crossfader, 0.0f);
             ASSERT_EQ(only<Cmd::Crossfader>(cmds).size(), 1u);
             EXPECT_EQ(only<Cmd::Crossfader>(cmds)[0].position, 0.0f);
         }},
        {"crossfader to the middle", "½", 0,
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_EQ(app.crossfader, 0.5f);
             EXPECT_EQ(only<Cmd::Crossfader>(cmds).at(0).position, 0.5f);
         }},
        {"crossfader to B", "B", 1,
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_EQ(app.crossfader, 1.0f);
             EXPECT_EQ(only<Cmd::Crossfader>(cmds).at(0).position, 1.0f);
         }},
        {"input into the master", "ENTRÉE", 0,
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_TRUE(app.input_to_master);
             const auto input = only<Cmd::Input>(cmds);
             ASSERT_EQ(input.size(), 1u);
             EXPECT_TRUE(input[0].to_master);
             // The Input command carries the gain along with the routing, so toggling the routing
             // also sends the unchanged gain of 1.
             EXPECT_EQ(input[0].gain, 1.0f);
         }},
        {"auto match off", "Caler la suivante", 0,
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_FALSE(app.auto_match);
             // Turning the toggle off changes only the App; the engine is not told.
             EXPECT_TRUE(cmds.empty()) << "nothing sent";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        // 0.3 matches none of the crossfader buttons' targets (0, 0.5, 1), so each of those cases
        // proves that the click moved it.
        rig.app.crossfader = 0.3f;
        // Redraws with the new crossfader so the click lands on the current frame's layout.
        rig.frame();
        rig.click(rig.text(c.text, c.nth).bounds.GetCenter());
        c.check(rig.app, rig.sent());
    }
}

TEST(MixerStrip, DraggingOneEqKnobSendsAllThreeGains) {
    MixerRig rig;
    rig.app.decks[0].eq = {-3, 1, 0};
    rig.frame();
    const ImVec2 high = rig.knob("AIGUS");
    // 40 points up at 32 dB per 160 points is +8 dB from 0, which the knob limits to +6.
    rig.drag(high, ImVec2(high.x, high.y - 40));
    EXPECT_EQ(rig.app.decks[0].eq[2], 6.0f) << "32 dB over 160 points, stopped at +6";
    EXPECT_EQ(rig.app.decks[0].eq[0], -3.0f);
    EXPECT_EQ(rig.app.decks[0].eq[1], 1.0f);
    const auto eqs = only<Cmd::Eq>(rig.sent());
    ASSERT_FALSE(eqs.empty());
    // Every Eq command carries all three gains of the deck, so the bands not dragged are sent with
    // their current values of −3 and 1.
    for (const auto& eq : eqs) {
        EXPECT_EQ(eq.deck, 0u);
        EXPECT_EQ(eq.gains[0], -3.0f);
        EXPECT_EQ(eq.gains[1], 1.0f);
    }
    EXPECT_EQ(eqs.back().gains[2], 6.0f);
    // The drag on deck A leaves deck B's bands at zero.
    EXPECT_EQ(rig.app.decks[1].eq, (std::array<float, 3>{}));
}

// Each case moves a knob away from its default and then checks that a double-click brings it back
// and sends the new value.
TEST(MixerStrip, DoubleClickedKnobsReturnToTheirDefault) {
    struct Case {
        const char* knob;
        std::function<void(app::App&)> set;
        std::function<void(const app::App&, const std::vector<Cmd>&)> check;
    };
    const Case cases[] = {
        {"VOL.", [](app::App& app) { app.cue_volume = 0.3f; },
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_EQ(app.cue_volume, 0.8f);
             EXPECT_EQ(only<Cmd::CueVolume>(cmds).back().volume, 0.8f);
         }},
        {"MIX", [](app::App& app) { app.cue_mix = 0.9f; },
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             EXPECT_EQ(app.cue_mix, 0.5f);
             EXPECT_EQ(only<Cmd::CueMix>(cmds).back().mix, 0.5f);
         }},
        {"GAIN", [](app::App& app) { app.input_gain = 2.0f; },
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             // FLOAT_EQ leaves room for rounding in how the gain is computed.
             EXPECT_FLOAT_EQ(app.input_gain, 1.0f);
             const auto input = only<Cmd::Input>(cmds);
             ASSERT_FALSE(input.empty());
             EXPECT_FLOAT_EQ(input.back().gain, 1.0f);
             // The reset gain is sent together with the App's routing, which no case here has
             // turned on.
             EXPECT_FALSE(input.back().to_master);
         }},
        {"GRAVES",
         [](app::App& app) {
             app.decks[0].eq = {-12, 2, 3};
         },
         [](const app::App& app, const std::vector<Cmd>& cmds) {
             // Only the low band returns to 0; the other two keep 2 and 3, and all three are sent.
             EXPECT_EQ(app.decks[0].eq, (std::array<float, 3>{0, 2, 3}));
             EXPECT_EQ(only<Cmd::Eq>(cmds).back().gains, (std::array<float, 3>{0, 2, 3}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        MixerRig rig;
        c.set(rig.app);
        rig.frame();
        rig.double_click(rig.knob(c.knob));
        c.check(rig.app, rig.sent());
    }
}

TEST(MixerStrip, InputGainKnobWorksInDecibels) {
    MixerRig rig;
    rig.app.input_gain = 1.0f;
    rig.frame();
    const ImVec2 gain = rig.knob("GAIN");
    // Up by 40 points: 48 dB over 160 points, so +12 dB.
    rig.drag(gain, ImVec2(gain.x, gain.y - 40));
    // From a gain of 1 (0 dB), +12 dB gives 10^(12/20) ≈ 3.981 as a linear factor.
    EXPECT_NEAR(rig.app.input_gain, std::pow(10.0f, 12.0f / 20), 1e-4);
    EXPECT_NEAR(only<Cmd::Input>(rig.sent()).back().gain, std::pow(10.0f, 12.0f / 20), 1e-4);
}

// Presses at a share of the column's width and expects the value at that point; the presses near
// the ends check that the slider reaches 0 and 1 exactly.
TEST(MixerStrip, SlidersFollowThePointer) {
    struct Case {
        const char* name;
        const char* label;
        float share;  // of the column's width, where the pointer presses
        float expected;
        std::function<float(const app::App&)> field;
        std::function<std::optional<float>(const std::vector<Cmd>&)> sent;
    };
    const auto crossfader = [](const app::App& app) { return app.crossfader; };
    const auto crossfader_sent = [](const std::vector<Cmd>& cmds) -> std::optional<float> {
        const auto all = only<Cmd::Crossfader>(cmds);
        if (all.empty()) return std::nullopt;
        return all.back().position;
    };
    const auto master = [](const app::App& app) { return app.master; };
    const auto master_sent = [](const std::vector<Cmd>& cmds) -> std::optional<float> {
        const auto all = only<Cmd::Master>(cmds);
        if (all.empty()) return std::nullopt;
        return all.back().volume;
    };
    const std::string crossfader_label = "A  ‹  CROSSFADER  ›  B";
    const Case cases[] = {
        {"crossfader at its left end", crossfader_label.c_str(), 0.06f, 0.0f, crossfader, crossfader_sent},
        {"crossfader at its right end", crossfader_label.c_str(), 0.94f, 1.0f, crossfader, crossfader_sent},
        {"crossfader in the middle", crossfader_label.c_str(), 0.5f, 0.5f, crossfader, crossfader_sent},
        {"master at its right end", "MASTER", 0.9f, 1.2f, master, master_sent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        // Both starting values differ from every expected result, so each case shows that the
        // press itself set the value.
        rig.app.master = 0.4f;
        rig.app.crossfader = 0.2f;
        rig.frame();
        const ImVec2 middle = rig.slider_under(c.label);
        // x comes from the share of the width (0.06 × WIDTH past the left edge, for example); y is
        // the slider's middle row.
        rig.click(ImVec2(rig.left() + c.share * WIDTH, middle.y));
        EXPECT_NEAR(c.field(rig.app), c.expected, 0.01);
        const auto sent = c.sent(rig.sent());
        ASSERT_TRUE(sent);
        // The value sent must equal the stored field exactly, not just approximately.
        EXPECT_EQ(*sent, c.field(rig.app));
    }
}

// Places the fader relative to the low-band knob's label, then presses near its top and its
// bottom.
TEST(MixerStrip, ChannelFaderFollowsThePointerUpwards) {
    MixerRig rig;
    const DrawnText low = rig.text("GRAVES");
    // The fader is the first item of the row under the knob, 20 wide, beside a 10-wide meter.
    const float x = low.bounds.GetCenter().x - (app::FADER_WIDTH + 6 + 10) / 2 + app::FADER_WIDTH / 2;
    // The knob's bottom (label centre + 6) plus 5 points of spacing.
    const float top = low.bounds.GetCenter().y + 6 + 5;
    // 2 points below the top gives full volume; 2 points above the bottom gives silence.
    rig.click(ImVec2(x, top + 2));
    EXPECT_FLOAT_EQ(rig.app.decks[0].volume, 1.0f);
    rig.click(ImVec2(x, top + app::FADER_LENGTH - 2));
    EXPECT_FLOAT_EQ(rig.app.decks[0].volume, 0.0f);
    const auto volumes = only<Cmd::Volume>(rig.sent());
    // One Volume command for each click, both for deck A.
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].deck, 0u);
    EXPECT_EQ(volumes[0].volume, 1.0f);
    EXPECT_EQ(volumes[1].volume, 0.0f);
}

// A primary press that arrives while the secondary button is held must neither move the crossfader
// nor send anything.
TEST(MixerStrip, SliderIgnoresAPressWhileTheSecondaryButtonIsDown) {
    MixerRig rig;
    rig.app.crossfader = 0.2f;
    rig.frame();
    const ImVec2 middle = rig.slider_under("A  ‹  CROSSFADER  ›  B");
    rig.ui.move(middle);
    rig.frame();
    // The secondary button goes down first; the primary follows before the same frame.
    rig.ui.press(1);
    rig.ui.press(0);
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.app.crossfader, 0.2f);
    EXPECT_TRUE(only<Cmd::Crossfader>(rig.sent()).empty());
}

// Each case varies the engine and the routing, then checks the headphone title colour, how many
// hints are shown, whether the input toggle responds, and that the headphone knobs work anyway.
TEST(MixerStrip, UnroutedHeadphonesAndInputSayWhereToSetThem) {
    struct Case {
        const char* name;
        bool engine, headphones, input;
        ImU32 headphone_title;
        int hints;
        bool input_reacts;
    };
    for (const Case& c : {Case{"all routed", true, true, true, theme::HOT, 0, true},
                          Case{"headphones only", true, true, false, theme::HOT, 1, false},
                          Case{"input only", true, false, true, theme::WEAK, 1, true},
                          Case{"no engine", false, true, true, theme::WEAK, 2, false}}) {
        SCOPED_TRACE(c.name);
        // A plain PanelRig, because MixerRig always installs the engine and so cannot cover the
        // "no engine" case.
        ui_test::PanelRig rig;
        if (c.headphones) rig.spy.engine.config.cue = std::string();
        if (c.input) rig.spy.engine.config.input = std::string();
        if (c.engine) rig.with_engine();
        rig.draw(WIDTH, [&] { rig.app.mixer(); });
        rig.frame();
        // The third "CASQUE"; indices 0 and 1 are the two decks' pre-listen buttons.
        EXPECT_EQ(rig.text("CASQUE", 2).colour, c.headphone_title);
        int hints = 0;
        // Counts the hints: 0 when everything is routed, one per unrouted part, 2 when there is no
        // engine.
        for (const auto& t : rig.texts()) hints += t.text == test_support::squeezed(app::SET_IN_SOUND);
        EXPECT_EQ(hints, c.hints);
        rig.click(rig.text("ENTRÉE").bounds.GetCenter());
        // The toggle responds only when the engine is present and the input is routed.
        EXPECT_EQ(rig.app.input_to_master, c.input_reacts);
        // The knobs of the headphones work, routed or not.
        rig.app.cue_volume = 0.3f;
        rig.frame();
        const ImVec2 label = rig.text("VOL.").bounds.GetCenter();
        // The same −31 offset from the label as `MixerRig::knob`.
        rig.double_click(ImVec2(label.x, label.y + 6 - 58 + 21));
        EXPECT_EQ(rig.app.cue_volume, 0.8f);
    }
}

TEST(MixerStrip, MetersShowThePublishedLevels) {
    MixerRig rig;
    // Moves the pointer off the panel so that hover highlights do not change the white count.
    rig.ui.move(ImVec2(-100, -100));
    rig.frame();
    // The baseline of white vertices with all meters silent.
    const int quiet = rig.ui.count(theme::WHITE);
    (*rig.engine().decks)[0].meter.store(std::bit_cast<std::uint32_t>(1.0f));
    engine::store_level(*rig.engine().master_level, 1.0f);
    engine::store_level(*rig.engine().input_level, 1.0f);
    rig.frame();
    // Each full meter lights its three white segments; the master bar turns white above -1 dB.
    EXPECT_GE(rig.ui.count(theme::WHITE) - quiet, 2 * 3 * 4 + 4);
    // The master bar: the column's width less 16, centred, between "MASTER" and the checkbox.
    const ImRect below_master(ImVec2(rig.left() - 1, rig.text("MASTER").bounds.Max.y),
                              ImVec2(rig.left() + WIDTH + 1, rig.text("Caler la suivante").bounds.Min.y));
    // The extent of the white drawn between the master label and the checkbox.
    const ImRect bar = rig.ui.bounds(theme::WHITE, below_master);
    EXPECT_NEAR(bar.Min.x, rig.left() + 8, 1);  // the corners are rounded by 1 point
    EXPECT_NEAR(bar.Max.x, rig.left() + WIDTH - 8, 1);
}

}  // namespace
