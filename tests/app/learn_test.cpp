// MIDI learn on the controls: choosing the target, the overlay, the MIDI menu, Escape and the
// banners, in headless frames.

#include <algorithm>
#include <cfloat>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/midi_steps.h"
#include "midi/midi_fixture.h"
#include "theme/headless_ui.h"
#include "theme/knob.h"
#include "theme/palette.h"
#include "theme/toggle.h"

namespace {

using midi::Action;

// The opaque and translucent ambers differ only in alpha, and the tests tell dots and target
// frames from outlines by exact vertex colour, so both must match the palette used by the overlay.
constexpr ImU32 AMBER = IM_COL32(0xFF, 0xAE, 0x3A, 0xFF);
constexpr ImU32 AMBER_OUTLINE = IM_COL32(0xFF, 0xAE, 0x3A, 115);
// The key code is arbitrary but must be the same in KeyMap and in KeysDown, which the constructor
// and frame() write.
constexpr int ESCAPE = 27;

const Action PLAY_A(Action::Play, 0);
const Action EQ_HIGH_B(Action::Eq, 1, 2);

bool any_popup_open() {
    // An empty id with AnyPopupId asks whether any popup at all is open.
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

// Bounds of the foreground vertices of `colour` in the last frame.
ImRect foreground_bounds(ImU32 colour) {
    // Starting from an inverted rectangle lets the first matching vertex set both corners; with no
    // match, Min stays at FLT_MAX and every position check fails far off.
    ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
        if (v.col == colour) out.Add(v.pos);
    }
    return out;
}

int foreground_count(ImU32 colour) {
    int n = 0;
    // This counts vertices, not shapes; the tests only compare it with zero.
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) n += v.col == colour;
    return n;
}

class Learn : public testing::Test {
protected:
    Learn() { ImGui::GetIO().KeyMap[ImGuiKey_Escape] = ESCAPE; }

    // One frame: a play toggle and an EQ knob that edits a copy, both through learnable.
    void frame(bool escape = false) {
        // Escape stays down for the whole frame and is released by the next frame() called without
        // the flag.
        ImGui::GetIO().KeysDown[ESCAPE] = escape;
        ui.frame([&] {
            button = app.learnable(theme::toggle(false, "PLAY", 80), PLAY_A);
            if (button.clicked) ++plays;
            // The knob edits a copy, and eq takes it only when the knob reports a change, so an eq
            // still at 0 proves that learnable swallowed the drag.
            float copy = eq;
            knob = app.learnable(theme::knob(copy, "AIGUS", -26, 6, 0), EQ_HIGH_B);
            if (knob.changed) eq = copy;
            app::learn_banners(app);
        });
    }
    ImVec2 centre(const theme::Response& r) const { return r.rect.GetCenter(); }
    void click(ImVec2 at, int mouse_button = 0) {
        ui.click(at, [&] { frame(); }, mouse_button);
    }
    ImGuiWindow* banner(const char* name) {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        // A window lingers after it stops being drawn, so only an Active one counts as shown in
        // the last frame.
        return window && window->Active ? window : nullptr;
    }

    test::HeadlessUi ui;
    app::App app;
    theme::Response button;
    theme::Response knob;
    float eq = 0;
    int plays = 0;
};

TEST_F(Learn, InLearnModeADragOnAKnobChoosesItWithoutMovingIt) {
    app.learn_mode = true;
    frame();
    ui.move(centre(knob));
    frame();
    ui.press();
    frame();
    // The move, press and release each get their own frame so that hover comes before the press.
    EXPECT_EQ(app.midi.learn, EQ_HIGH_B) << "chosen on the press";
    for (int i = 1; i <= 5; ++i) {
        // Each step drags 10 points further up, which would turn the knob out of learn mode.
        ui.move(ImVec2(centre(knob).x, centre(knob).y - 10.0f * i));
        frame();
        EXPECT_FALSE(knob.dragged || knob.changed || knob.held);
    }
    ui.release();
    frame();
    EXPECT_EQ(eq, 0.0f);
    EXPECT_EQ(app.midi.learn, EQ_HIGH_B);

    // Out of learn mode the same drag turns it.
    app.learn_mode = false;
    ui.move(centre(knob));
    frame();
    ui.press();
    frame();
    for (int i = 1; i <= 5; ++i) {
        ui.move(ImVec2(centre(knob).x, centre(knob).y - 10.0f * i));
        frame();
    }
    ui.release();
    frame();
    // The same upward drag now raises eq above 0, so the earlier 0 came from learn mode and not
    // from a drag too short.
    EXPECT_GT(eq, 0.0f);
}

TEST_F(Learn, InLearnModeAClickChoosesAButtonWithoutPressingIt) {
    app.learn_mode = true;
    frame();
    click(centre(button));
    EXPECT_EQ(app.midi.learn, PLAY_A);
    EXPECT_EQ(plays, 0);
    app.learn_mode = false;
    click(centre(button));
    EXPECT_EQ(plays, 1);
}

TEST_F(Learn, SecondaryClickOnAButtonOpensItsMenuOnlyOutsideLearnMode) {
    app.learn_mode = true;
    frame();
    click(centre(button), 1);
    // In learn mode a secondary click only chooses the button; no menu opens.
    EXPECT_EQ(app.midi.learn, PLAY_A);
    EXPECT_FALSE(any_popup_open());

    app.learn_mode = false;
    // The target is cleared so that the check afterwards shows that the menu click sets none.
    app.midi.learn.reset();
    click(centre(button), 1);
    EXPECT_TRUE(any_popup_open());
    EXPECT_FALSE(app.midi.learn);
}

TEST_F(Learn, SecondaryClickOnAKnobOpensItsMenuUnderItEvenInLearnMode) {
    app.learn_mode = true;
    frame();
    click(centre(knob), 1);
    EXPECT_EQ(app.midi.learn, EQ_HIGH_B);
    ASSERT_TRUE(any_popup_open());
    // The top of the open popup stack is the menu just opened, placed at the knob's left edge and
    // bottom.
    const ImGuiWindow* menu = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_NEAR(menu->Pos.x, knob.rect.Min.x, 1.0f);
    EXPECT_FLOAT_EQ(menu->Pos.y, knob.rect.Max.y);
    // A primary click on the knob closes it.
    click(centre(knob));
    EXPECT_FALSE(any_popup_open());
}

TEST_F(Learn, OverlayOutlinesLearnableControlsDotsBoundOnesAndFramesTheTarget) {
    frame();
    EXPECT_EQ(foreground_count(AMBER_OUTLINE) + foreground_count(AMBER), 0) << "nothing outside learn mode";

    app.learn_mode = true;
    // A binding for PLAY_A gives the button its bound dot; the knob stays unbound.
    app.midi.map.push_back({PLAY_A, midi::Binding{midi::Binding::NOTE, 0, 11, false}});
    frame();
    // The toolkit smooths a line with a 1-point fringe outside its stroke: a 1-point outline 1 point
    // outside the control has its vertices 2 points outside.
    const ImRect outline = foreground_bounds(AMBER_OUTLINE);
    EXPECT_NEAR(outline.Min.x, button.rect.Min.x - 2, 0.01f);
    EXPECT_NEAR(outline.Min.y, button.rect.Min.y - 2, 0.01f);
    EXPECT_NEAR(outline.Max.x, button.rect.Max.x + 2, 0.01f);
    // The outline's bounds span both controls, so their bottom comes from the knob drawn below the
    // button.
    EXPECT_NEAR(outline.Max.y, knob.rect.Max.y + 2, 0.01f) << "the knob below is outlined too";
    const ImRect dot = foreground_bounds(AMBER);
    // The dot sits 3 points in from the button's top-right corner and is about 6 points wide.
    EXPECT_NEAR(dot.GetCenter().x, button.rect.Max.x - 3, 0.5f);
    EXPECT_NEAR(dot.GetCenter().y, button.rect.Min.y + 3, 0.5f);
    EXPECT_NEAR(dot.GetWidth(), 6, 1.5f);

    // The knob becomes the target: a 2-point opaque frame 2 points outside it (its vertices 1.5
    // further out), and no outline.
    app.midi.map.clear();
    app.midi.learn = EQ_HIGH_B;
    frame();
    const ImRect target = foreground_bounds(AMBER);
    EXPECT_NEAR(target.Min.x, knob.rect.Min.x - 3.5f, 0.01f);
    EXPECT_NEAR(target.Max.x, knob.rect.Max.x + 3.5f, 0.01f);
    EXPECT_NEAR(target.Min.y, knob.rect.Min.y - 3.5f, 0.01f);
    EXPECT_NEAR(target.Max.y, knob.rect.Max.y + 3.5f, 0.01f);
    // The translucent vertices all end above the knob, so the knob has lost its outline to the
    // target frame.
    EXPECT_LT(foreground_bounds(AMBER_OUTLINE).Max.y, knob.rect.Min.y) << "only the button is outlined";

    // Outside learn mode the target keeps its frame and nothing else is marked.
    app.learn_mode = false;
    frame();
    EXPECT_EQ(foreground_count(AMBER_OUTLINE), 0);
    EXPECT_NEAR(foreground_bounds(AMBER).Min.x, knob.rect.Min.x - 3.5f, 0.01f);
}

TEST_F(Learn, ALearnedControlShowsItsDotFromTheNextFrame) {
    test::FakeController controller;
    // The fake's MIDI is moved into the App, so bytes given to the controller reach app.midi.
    app.midi = std::move(controller.midi);
    app.learn_mode = true;
    frame();
    click(centre(button));
    ASSERT_EQ(app.midi.learn, PLAY_A);
    // A note-on for note 11 with full velocity binds the chosen action and clears the target on
    // poll.
    controller.receive({0x90, 11, 127});
    app.midi.poll();
    EXPECT_FALSE(app.midi.learn);
    frame();
    EXPECT_TRUE(app.learn_mode);
    const ImRect dot = foreground_bounds(AMBER);
    EXPECT_NEAR(dot.GetCenter().x, button.rect.Max.x - 3, 0.5f);
}

TEST_F(Learn, MenuItemsLearnOrRelearnAndForgetEveryBindingOfTheAction) {
    std::string texts;
    theme::Response last;
    const auto items = [&] {
        ui.frame([&] {
            // Logging to a buffer captures the text of the drawn menu items so that the test can
            // search it.
            ImGui::LogToBuffer();
            app.midi_items(PLAY_A);
            texts = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            // The rect of the last item drawn is kept so that the pointer can be moved onto it in
            // later frames.
            last.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
    };
    items();
    EXPECT_NE(texts.find("MIDI · Platine A · Lecture / pause"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Apprendre au contrôleur MIDI"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("Oublier"), std::string::npos) << texts;
    // The last item is the learn button: it sets the target and leaves learn mode as it is.
    ui.move(last.rect.GetCenter());
    items();
    ui.press();
    items();
    ui.release();
    items();
    EXPECT_EQ(app.midi.learn, PLAY_A);
    EXPECT_FALSE(app.learn_mode);

    app.midi.learn.reset();
    // PLAY_A gets two bindings and Cue(0) one; forgetting must drop both Play lines, leaving one
    // entry.
    app.midi.set_text("Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nPlay(0)\t176\t4\t3\t0\n");
    // The lamp state of the note binding is set so that its survival after the forget can be
    // checked.
    app.midi.leds[midi::Binding{midi::Binding::NOTE, 0, 11, false}] = true;
    // The pointer is moved off the menu so that no item is hovered while the texts are read.
    ui.move(ImVec2(-100, -100));
    items();
    EXPECT_NE(texts.find("Note 11 · canal 1"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Réapprendre au contrôleur"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Oublier la commande MIDI"), std::string::npos) << texts;
    ui.move(last.rect.GetCenter());  // "Oublier la commande MIDI"
    items();
    ui.press();
    items();
    ui.release();
    items();
    ASSERT_EQ(app.midi.map.size(), 1u);
    EXPECT_EQ(app.midi.map[0].action, Action(Action::Cue, 0));
    EXPECT_EQ(app.midi.leds.size(), 1u) << "the lamp keeps its last state";
}

TEST_F(Learn, BannersGuideTheUserUntilTheMidiWindowOpens) {
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const app::Banner& banner : app::learn_banner_texts(app)) out.push_back(std::string(banner.id) + ": " + banner.text);
        return out;
    };
    EXPECT_TRUE(texts().empty());

    app.learn_mode = true;
    EXPECT_EQ(texts(), std::vector<std::string>{"bandeau learn: Mode LEARN : clique une commande (cernée d'ambre), puis "
                                                "bouge le bouton du contrôleur  ·  LEARN ou Échap : sortir"});
    // Two frames are drawn before checking, so the banner's size and position come from a frame
    // after its first.
    frame();
    frame();
    ImGuiWindow* learn = banner("bandeau learn");
    ASSERT_NE(learn, nullptr);
    EXPECT_FLOAT_EQ(learn->Pos.y, 70);
    EXPECT_NEAR(learn->Pos.x + learn->Size.x / 2, 600, 1.0f);
    EXPECT_EQ(learn->WindowPadding.x, 14);
    EXPECT_EQ(learn->WindowPadding.y, 8);
    EXPECT_EQ(learn->WindowBorderSize, 1.5f);
    const auto has = [&](ImU32 colour) {
        return std::any_of(learn->DrawList->VtxBuffer.begin(), learn->DrawList->VtxBuffer.end(),
                           [&](const ImDrawVert& v) { return v.col == colour; });
    };
    EXPECT_TRUE(has(theme::DARKER) && has(AMBER) && has(theme::WHITE)) << "dark fill, amber border, white text";
    // Without a target there is no MIDI banner alongside the learn one.
    EXPECT_FALSE(banner("bandeau midi"));

    app.midi.learn = EQ_HIGH_B;
    EXPECT_EQ(texts(), std::vector<std::string>{"bandeau midi: Aucun contrôleur MIDI branché — « Platine B · EQ aigus » "
                                                "attendra (Échap : annuler)"});
    frame();
    frame();
    EXPECT_FALSE(banner("bandeau learn"));
    ASSERT_NE(banner("bandeau midi"), nullptr);

    app.learn_mode = false;  // a target set from a menu waits all the same
    // Any port name counts as a plugged-in controller, which turns the banner into the prompt to
    // move a control.
    app.midi.port_names = {"nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"};
    EXPECT_EQ(texts(), std::vector<std::string>{"bandeau midi: Bouge le bouton du contrôleur pour « Platine B · EQ aigus » "
                                                " ·  Échap : annuler"});

    // An open MIDI window hides both banners, whatever the mode or target.
    app.midi_window_open = true;
    EXPECT_TRUE(texts().empty());
    frame();
    frame();
    EXPECT_FALSE(banner("bandeau midi") || banner("bandeau learn"));
}

TEST_F(Learn, EscapeLeavesLearnModeOrDropsTheTargetAlone) {
    struct Case {
        bool mode;
        bool target;
        bool mode_after;
    };
    // Escape always ends with learn mode off and no target, whether it found the mode, a target or
    // both.
    for (const Case& c : {Case{true, true, false}, Case{true, false, false}, Case{false, true, false}}) {
        app.learn_mode = c.mode;
        if (c.target) app.midi.learn = PLAY_A;
        frame(true);
        EXPECT_EQ(app.learn_mode, c.mode_after);
        EXPECT_FALSE(app.midi.learn);
        EXPECT_FALSE(banner("bandeau learn") || banner("bandeau midi"));
        // A frame without Escape releases the key before the next case, which would otherwise
        // start with it still down.
        frame();
    }
}

}  // namespace
