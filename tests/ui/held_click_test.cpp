// A click pressed while a control reads one text and released after its text changed still acts:
// every control whose text follows the state (a clock, a time, a count, a duration, a loop or a
// controller) keeps one identity for the toolkit whatever it reads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "config/temp_home.h"
#include "ui/layout.h"
#include "ui/panel_rig.h"

namespace {

using app_test::only;
using engine::Cmd;
using midi::Action;
using ui_test::PanelRig;

constexpr float DECK_WIDTH = 420;
constexpr float TOP_BAR_WIDTH = 700;
constexpr float BROWSER_WIDTH = 360;
constexpr double RATE = 44100;

struct HeldCase {
    const char* name;
    std::function<void(PanelRig&)> arrange;  // what is drawn, and the state before the press
    const char* pressed;                     // the control's text when the button goes down
    std::function<void(app::App&)> change;   // what changes while the button is held
    const char* released;                    // its text when the button comes up
    std::function<void(PanelRig&)> acted;    // what the click must have done
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

// Deck A's controls over a 60-second track at 120 BPM standing at 10 s.
void deck_a(PanelRig& rig) {
    rig.draw(DECK_WIDTH, [&rig] { rig.app.deck_controls(0); });
    rig.app.decks[0].loaded = app_test::track(120.0);
    rig.app.decks[0].path = "/musique/morceau.mp3";
    app_test::set_position(rig.engine(), 0, 10 * RATE);
}

// The recorder's group, laid out leftwards as in the top bar.
void top_bar(PanelRig& rig) {
    rig.draw(TOP_BAR_WIDTH, [&rig] {
        const ImVec2 o = ImGui::GetCursorScreenPos();
        ui::RightToLeft tools(ImRect(o, ImVec2(o.x + TOP_BAR_WIDTH, o.y + 40)), 6);
        rig.app.rec_controls(tools);
        ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 40));
    });
}

const HeldCase CASES[] = {
    {"record_clock",
     [](PanelRig& rig) {
         top_bar(rig);
         rig.app.recording.emplace();
         rig.app.recording->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(5200);
     },
     "0:05", [](app::App& app) { app.recording->started -= std::chrono::seconds(1); }, "0:06",
     [](PanelRig& rig) { EXPECT_FALSE(rig.app.recording) << "the recording stopped"; }},

    {"midi_window_button", top_bar, "MIDI", [](app::App& app) { app.midi.port_names = {"Contrôleur"}; }, "MIDI ●",
     [](PanelRig& rig) { EXPECT_TRUE(rig.app.midi_window_open); }},

    {"hot_cue_pad",
     [](PanelRig& rig) {
         deck_a(rig);
         rig.app.decks[0].hot_cues[1] = 42.5;
     },
     "2 · 0:42", [](app::App& app) { app.decks[0].hot_cues[1] = 75.9; }, "2 · 1:15",
     [](PanelRig& rig) {
         const auto seeks = only<Cmd::Seek>(rig.sent());
         ASSERT_EQ(seeks.size(), 1u);
         EXPECT_DOUBLE_EQ(seeks[0].pos, 75.9 * RATE) << "to the cue the pad holds now";
     }},

    {"loop_exit", deck_a, "pas de boucle",
     [](app::App& app) {
         app.decks[0].loop_range = std::pair(10 * RATE, 12 * RATE);
         app.decks[0].loop_beats = 4.0;
     },
     "SORTIR DE LA BOUCLE",
     [](PanelRig& rig) {
         EXPECT_FALSE(rig.app.decks[0].loop_range);
         const auto loops = only<Cmd::Loop>(rig.sent());
         ASSERT_EQ(loops.size(), 1u);
         EXPECT_FALSE(loops[0].range);
     }},

    {"glide_duration",
     [](PanelRig& rig) {
         deck_a(rig);
         rig.app.decks[0].pitch = 0.05;
     },
     "0·4s", [](app::App& app) { app.decks[0].glide_secs = 8; }, "0·8s",
     [](PanelRig& rig) {
         EXPECT_TRUE(rig.app.decks[0].gliding);
         const auto glides = only<Cmd::Glide>(rig.sent());
         ASSERT_EQ(glides.size(), 1u);
         EXPECT_EQ(glides[0].seconds, 8.0f);
     }},

    {"play_list_count",
     [](PanelRig& rig) {
         rig.draw(BROWSER_WIDTH, [&rig] { rig.app.queue_bar(rig.context); });
         rig.with_evening_library();
     },
     "Lire la liste · 4", [](app::App& app) { app.filtered = {0, 1, 2}; }, "Lire la liste · 3",
     [](PanelRig& rig) {
         ASSERT_TRUE(rig.app.queue) << "the list started";
         EXPECT_EQ(rig.app.queue->items, (std::vector<std::size_t>{0, 1, 2}));
     }},

};

class HeldClick : public testing_support::TempHome, public testing::WithParamInterface<HeldCase> {
protected:
    PanelRig rig;
};

TEST_P(HeldClick, ActsThoughTheTextChangedUnderThePointer) {
    const HeldCase& c = GetParam();
    rig.with_engine();
    c.arrange(rig);
    rig.frame();
    rig.ui.move(rig.text(c.pressed).bounds.GetCenter());
    rig.frame();
    rig.ui.press();
    rig.frame();
    c.change(rig.app);
    rig.frame();
    ASSERT_TRUE(rig.shows(c.released)) << "the text changed while the button is held";
    ASSERT_FALSE(rig.shows(c.pressed));
    rig.sent();  // only what the release does counts
    rig.ui.release();
    rig.frame();
    c.acted(rig);
}

INSTANTIATE_TEST_SUITE_P(Controls, HeldClick, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
