// The MIDI window in headless frames: the connection line and last message, the grid of every
// action under its three headings with its binding, learning and forgetting row by row, the pitch
// fader's direction saved, "Actualiser" and closing.

#include "ui/midi_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <jack/jack.h>

#include "app/app_fixture.h"
#include "app/midi_steps.h"
#include "app/start_settings.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "config/temp_home.h"
#include "midi/midi_fixture.h"
#include "platform/window/textures.h"
#include "support/drawn_text.h"
#include "support/fake_dialogs.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"
#include "theme/toggle.h"
#include "ui/sound_window_driver.h"

namespace {

using midi::Action;
using midi::Binding;
using test_support::DrawnText;
using test_support::squeezed;
using Driver = ui_test::SoundWindowDriver;

// These are the learn targets the tests expect. GEQ_B is the action that the second row labelled
// "Égaliseur 16k Hz" targets, which is deck B's, as the learn test checks.
const Action PLAY_A(Action::Play, 0);
const Action CUE_A(Action::Cue, 0);
const Action GEQ_B(Action::Geq, 1, 15);
// The grid is a child of the MIDI window, addressed as "parent/child", so texts inside the table
// can be searched apart from the header's.
const std::string GRID = std::string(app::MIDI_WINDOW) + "/##actions";

// The file is read in binary so that tabs and line ends compare byte for byte with the expected
// map text.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test runs against a temporary home, so settings_dir() and settings_file() point into a
// folder of its own that tests can read back.
class MidiWindow : public testing_support::TempHome {
protected:
    void SetUp() override {
        // This must come first: settings_dir() and settings_file(), used below, depend on the
        // temporary home it sets up.
        TempHome::SetUp();
        // "Actualiser" looks for a JACK server when there is no ALSA sequencer: no messages about it.
        jack_set_error_function([](const char*) {});
        // The info messages are silenced too, not only the errors, so a test run without a server
        // prints nothing.
        jack_set_info_function([](const char*) {});
        // The app takes over the controller's MIDI state, so that controller.receive(...) reaches
        // app.midi; the learn test relies on this.
        app.midi = std::move(controller.midi);
        // Saves of the map land here, inside the temporary settings folder, where the tests read
        // them back with read_file.
        app.midi.file = settings_dir() / "midi.tsv";
        app.settings = config::Settings::open(settings_file());
        // The window must start open, or midi_window draws nothing for the tests to find.
        app.midi_window_open = true;
    }

    // Makes the window tall enough for every row of the grid, so that none is clipped.
    void tall() {
        // The first frame creates the window, so SetWindowPos and SetWindowSize can find it by
        // name. The second frame lays out every row at the 4900 height.
        ImGui::GetIO().DisplaySize = ImVec2(1600, 5000);
        frame();
        ImGui::SetWindowPos(app::MIDI_WINDOW, ImVec2(0, 0));
        ImGui::SetWindowSize(app::MIDI_WINDOW, ImVec2(app::MIDI_WINDOW_WIDTH, 4900));
        frame();
    }

    void frame() { window.frame(); }
    // Two frames let a change made between frames, to the model or to the window's size, be laid
    // out before any text is read.
    void show() {
        frame();
        frame();
    }

    static std::vector<DrawnText> texts() { return Driver::texts(app::MIDI_WINDOW); }
    static std::vector<DrawnText> grid_texts() { return Driver::texts(GRID); }
    static std::optional<DrawnText> find(std::string_view text) { return Driver::find(text, app::MIDI_WINDOW); }
    // nth picks the nth match from the top. Deck B's rows repeat deck A's labels, so nth = 1
    // reaches deck B.
    static std::optional<DrawnText> in_grid(std::string_view text, int nth = 0) { return Driver::find(text, GRID, nth); }

    // The grid's texts whose middle lies on the row of `text`, left to right.
    static std::vector<DrawnText> row_of(const DrawnText& text) {
        std::vector<DrawnText> out;
        const float y = text.bounds.GetCenter().y;
        for (const DrawnText& t : grid_texts()) {
            // A text counts as on the row when its centre is less than half a toggle height away.
            // Rows are one toggle height plus the row gap apart, so a neighbour's texts fall
            // outside.
            if (std::abs(t.bounds.GetCenter().y - y) < theme::TOGGLE_HEIGHT / 2) out.push_back(t);
        }
        // Sorting by left edge gives the cells in column order: [0] label, [1] binding, [2] learn
        // toggle, [3] forget button when bound.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bounds.Min.x < b.bounds.Min.x; });
        return out;
    }

    // The grid's texts on the row whose label is `label` (the `nth` such row).
    std::vector<DrawnText> row(std::string_view label, int nth = 0) {
        const auto found = in_grid(label, nth);
        if (!found) {
            // The failure is non-fatal and returns no cells, so callers that check the size fail
            // there rather than crash.
            ADD_FAILURE() << "no row " << label;
            return {};
        }
        return row_of(*found);
    }

    // Clicks the text `text` on the row labelled `label`.
    void click_on_row(std::string_view label, std::string_view text, int nth = 0) {
        for (const DrawnText& t : row(label, nth)) {
            // Drawn texts are compared against squeezed(...), as they are throughout these tests,
            // so labels with spaces or accents match.
            if (t.text == squeezed(text)) {
                window.click(t.bounds.GetCenter());
                return;
            }
        }
        ADD_FAILURE() << "no " << text << " on row " << label;
    }

    test::FakeController controller{false};
    test::HeadlessUi ui;
    app::App app;
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    // Each frame draws the window first, then lets midi_input handle what the controller sent in
    // that same frame.
    Driver window{[this] {
        ui.frame([this] {
            app::midi_window(app, context);
            app::midi_input(app, context);
        });
    }};
};

TEST_F(MidiWindow, HeaderShowsTheControllersAndTheLastMessage) {
    struct Case {
        std::vector<std::string> ports;
        std::optional<std::string> last;
        const char* line;
        ImU32 colour;
        const char* received;
    };
    // The three cases are no port, which shows the HOT warning and "—", one port, and two ports
    // joined with ", ". A missing last message shows "—".
    const Case cases[] = {
        {{}, std::nullopt, "Aucun contrôleur MIDI branché.", theme::HOT, "Reçu : —"},
        {{"nanoKONTROL2"}, "Note 11 · canal 1 · valeur 127", "Branché : nanoKONTROL2", theme::TEXT,
         "Reçu : Note 11 · canal 1 · valeur 127"},
        {{"Console DJ", "Launchpad Mini"}, "CC 7 · canal 16 · valeur 0", "Branché : Console DJ, Launchpad Mini", theme::TEXT,
         "Reçu : CC 7 · canal 16 · valeur 0"},
    };
    for (const Case& c : cases) {
        app.midi.port_names = c.ports;
        app.midi.last_message = c.last;
        show();
        const auto line = find(c.line);
        ASSERT_TRUE(line) << c.line;
        EXPECT_EQ(line->colour, c.colour) << c.line;
        const auto received = find(c.received);
        ASSERT_TRUE(received) << c.received;
        EXPECT_EQ(received->colour, theme::WEAK);
        // A height under 11.5 shows the "Reçu" line is drawn in the smaller 11-point font.
        EXPECT_LT(received->bounds.GetHeight(), 11.5f) << "11 points";
        EXPECT_LT(line->bounds.Max.y, received->bounds.Min.y) << "connection line first";
    }
    const auto help = find("Clique « Apprendre », puis bouge le bouton, le fader ou la jog du contrôleur.");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->colour, theme::WEAK);
    for (const char* control : {"Actualiser", "Fader de pitch : vers le haut = plus vite"}) EXPECT_TRUE(find(control)) << control;

    // The window keeps its fixed size constants; it is not sized to its content.
    const ImGuiWindow* shown = Driver::window_named(app::MIDI_WINDOW);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Size.x, app::MIDI_WINDOW_WIDTH);
    EXPECT_EQ(shown->Size.y, app::MIDI_WINDOW_HEIGHT);
}

TEST_F(MidiWindow, GridListsEveryActionInOrderUnderThreeHeadings) {
    // Three bindings are mapped, Play(0), Crossfader and Pitch(1), so exactly three rows get a
    // forget button below.
    app.midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\nCrossfader\t176\t15\t7\t0\nPitch(1)\t224\t1\t0\t0\n");
    tall();
    // Column 1, top to bottom: the headings and the labels.
    const auto texts = grid_texts();
    const auto label = in_grid("Platine A");
    ASSERT_TRUE(label);
    std::vector<DrawnText> first_column;
    for (const DrawnText& t : texts) {
        // The first column is every text whose left edge lies within 3 points of "Platine A"'s
        // left edge. Headings and labels share that edge.
        if (std::abs(t.bounds.Min.x - label->bounds.Min.x) < 3) first_column.push_back(t);
    }
    std::sort(first_column.begin(), first_column.end(),
              [](const auto& a, const auto& b) { return a.bounds.Min.y < b.bounds.Min.y; });
    std::vector<std::string> expected;
    std::vector<std::string> headings;
    for (const Action& action : Action::all()) {
        // The expected list is rebuilt from Action::all(). A heading is pushed whenever the group
        // changes, so an action that returned to an earlier group would add a fourth heading and
        // fail the size check.
        const char* heading = !action.deck_bound() ? "Mixer et bibliothèque" : action.deck() == 0 ? "Platine A" : "Platine B";
        if (headings.empty() || headings.back() != squeezed(heading)) {
            headings.push_back(squeezed(heading));
            expected.push_back(headings.back());
        }
        expected.push_back(squeezed(action.label()));
    }
    ASSERT_EQ(headings.size(), 3u);
    std::vector<std::string> shown;
    for (const DrawnText& t : first_column) shown.push_back(t.text);
    EXPECT_EQ(shown, expected);
    // The grid holds 118 action labels plus 3 headings.
    EXPECT_EQ(expected.size(), 118u + 3u);
    for (const DrawnText& t : first_column) {
        const bool heading = std::find(headings.begin(), headings.end(), t.text) != headings.end();
        EXPECT_EQ(t.colour, heading ? theme::HOT : theme::TEXT) << t.text;
    }
    // No row is learning, so every one of the 118 rows shows its "Apprendre" toggle.
    const auto learn = std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Apprendre"; });
    EXPECT_EQ(learn, 118);
    const auto forget = std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "✕"; });
    EXPECT_EQ(forget, 3) << "one forget button per bound action";
}

TEST_F(MidiWindow, EachRowShowsItsBindingInTheSecondColumn) {
    struct Case {
        const char* line;       // the map
        const char* label;      // the row's label
        int nth;                // which row of that label (deck B comes second)
        const char* binding;
        ImU32 colour;
    };
    // Channels are shown one higher than the stored byte: 0 gives "canal 1", 3 gives "canal 4", 15
    // gives "canal 16". Pitch bend (224) shows no number. The empty map leaves "—" in the weak
    // colour.
    const Case cases[] = {
        {"Play(0)\t144\t0\t11\t0\n", "Lecture / pause", 0, "Note 11 · canal 1", theme::TEXT},
        {"Play(1)\t144\t3\t12\t0\n", "Lecture / pause", 1, "Note 12 · canal 4", theme::TEXT},
        {"Crossfader\t176\t15\t7\t1\n", "Crossfader", 0, "CC 7 · canal 16", theme::TEXT},
        {"Pitch(1)\t224\t1\t0\t0\n", "Pitch (fader)", 1, "Pitch bend · canal 2", theme::TEXT},
        {"", "Lecture / pause", 0, "—", theme::WEAK},
    };
    // Laid out tall once. Each case then replaces the whole map and shows it again.
    tall();
    for (const Case& c : cases) {
        app.midi.map = midi::parse_map(c.line);
        show();
        const auto cells = row(c.label, c.nth);
        ASSERT_GE(cells.size(), 3u) << c.label;
        EXPECT_EQ(cells[0].text, squeezed(c.label));
        EXPECT_EQ(cells[1].text, squeezed(c.binding)) << c.line;
        EXPECT_EQ(cells[1].colour, c.colour) << c.line;
        EXPECT_LT(cells[1].bounds.GetHeight(), 11.5f) << "11 points";
        EXPECT_EQ(cells[2].text, "Apprendre");
    }
}

TEST_F(MidiWindow, GridSpacingAndLearnToggleWidth) {
    tall();
    // The widest label of column 1 ends one column gap before column 2 starts.
    const auto texts = grid_texts();
    const auto heading = in_grid("Platine A");
    ASSERT_TRUE(heading);
    float label_end = 0;
    float binding_start = 1e9f;
    for (const DrawnText& t : texts) {
        // label_end is the right edge of the widest first-column text. binding_start is the
        // leftmost "—"; with no map yet, every row shows one.
        if (std::abs(t.bounds.Min.x - heading->bounds.Min.x) < 3) label_end = std::max(label_end, t.bounds.Max.x);
        if (t.text == "—") binding_start = std::min(binding_start, t.bounds.Min.x);
    }
    EXPECT_NEAR(binding_start - label_end, app::MIDI_COLUMN_SPACING, 2.5f);

    // Rows follow each other every toggle height plus the row gap, bound (with a forget button) or not.
    app.midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\n");
    show();
    for (int i = 0; i < 3; ++i) {
        const auto upper = in_grid("Apprendre", i);
        const auto lower = in_grid("Apprendre", i + 1);
        ASSERT_TRUE(upper && lower);
        EXPECT_NEAR(lower->bounds.Min.y - upper->bounds.Min.y, theme::TOGGLE_HEIGHT + app::MIDI_ROW_SPACING, 0.5f) << i;
    }

    // Column 3, where the learn toggles are, is at least 150 wide.
    const ImGuiWindow* grid = Driver::window_named(GRID);
    ASSERT_NE(grid, nullptr);
    const ImGuiTable* table = nullptr;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The grid's table is found by scanning ImGui's internal table pool for the entry whose outer
    // window is the grid child. TryGetMapData returns null for unused slots.
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        const ImGuiTable* t = g.Tables.TryGetMapData(i);
        if (t != nullptr && t->OuterWindow == grid) table = t;
    }
    ASSERT_NE(table, nullptr);
    // Columns[2] is the third column, the one holding the learn toggles.
    EXPECT_GE(table->Columns[2].WidthGiven, app::MIDI_LEARN_WIDTH);
}

TEST_F(MidiWindow, LearnToggleTargetsItsRowMovesAndClears) {
    tall();
    // Clicking sets the target to deck A's Play and turns that toggle into its lit text.
    click_on_row("Lecture / pause", "Apprendre");
    EXPECT_EQ(app.midi.learn, PLAY_A);
    EXPECT_EQ(row("Lecture / pause")[2].text, squeezed("Bouge une commande…"));

    // Only one target exists at a time, so deck B's row takes it and the Play row goes back to
    // "Apprendre".
    click_on_row("Égaliseur 16k Hz", "Apprendre", 1);
    EXPECT_EQ(app.midi.learn, GEQ_B) << "the second row takes the target";
    EXPECT_EQ(row("Lecture / pause")[2].text, "Apprendre");
    EXPECT_EQ(row("Égaliseur 16k Hz", 1)[2].text, squeezed("Bouge une commande…"));

    // Clicking the lit toggle itself clears the target instead of retargeting.
    click_on_row("Égaliseur 16k Hz", "Bouge une commande…", 1);
    EXPECT_FALSE(app.midi.learn) << "the lit toggle clears the target";
    EXPECT_EQ(row("Égaliseur 16k Hz", 1)[2].text, "Apprendre");
}

TEST_F(MidiWindow, AMessageBindsTheTargetAndTheRowShowsIt) {
    tall();
    click_on_row("CUE", "Apprendre");
    ASSERT_EQ(app.midi.learn, CUE_A);
    // Status 0x92 is a note-on (0x90) on channel byte 2. It is shown as "Note 40 · canal 3" and
    // saved as 144 with channel 2.
    controller.receive({0x92, 40, 127});
    // The message is handled by midi_input during this frame, which also binds the target and
    // clears it.
    show();
    EXPECT_FALSE(app.midi.learn);
    const auto cells = row("CUE");
    ASSERT_GE(cells.size(), 4u);
    EXPECT_EQ(cells[1].text, squeezed("Note 40 · canal 3"));
    EXPECT_EQ(cells[2].text, "Apprendre") << "the toggle goes out";
    EXPECT_EQ(cells[3].text, "✕");
    // The save is read back only once wait_saved returns.
    app.midi.wait_saved();
    EXPECT_EQ(read_file(settings_dir() / "midi.tsv"), "Cue(0)\t144\t2\t40\t0\n");
}

TEST_F(MidiWindow, ForgetRemovesEveryBindingOfItsRowAndSaves) {
    app.midi.set_text(
        "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nPlay(0)\t176\t0\t20\t0\nCrossfader\t176\t0\t7\t0\n");
    // Waiting here keeps this save from mixing with the one the forget click triggers.
    app.midi.wait_saved();
    tall();
    const auto cells = row("Lecture / pause");
    ASSERT_EQ(cells.size(), 4u);
    window.hover(cells[3].bounds.GetCenter());
    const ImGuiWindow* tip = Driver::window_named("##Tooltip_");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Driver::lines("##Tooltip_"), std::vector<std::string>{"Oublier"});

    // Forgetting removes both Play(0) lines, the note and the CC one.
    click_on_row("Lecture / pause", "✕");
    EXPECT_EQ(midi::map_text(app.midi.map), "Cue(0)\t144\t0\t12\t0\nCrossfader\t176\t0\t7\t0\n") << "the others keep their order";
    app.midi.wait_saved();
    EXPECT_EQ(read_file(settings_dir() / "midi.tsv"), midi::map_text(app.midi.map));
    const auto after = row("Lecture / pause");
    ASSERT_EQ(after.size(), 3u) << "no forget button on an unbound row";
    EXPECT_EQ(after[1].text, "—");
}

TEST_F(MidiWindow, PitchCheckboxStoresTheDirectionInTheSettings) {
    // Starting at true makes the first click turn the direction to false.
    app.pitch_up_faster = true;
    show();
    const auto box = find("Fader de pitch : vers le haut = plus vite");
    ASSERT_TRUE(box);
    // The checkbox square is drawn left of its label. Clicking 12 points before the label's start,
    // at its middle height, hits the square.
    const ImVec2 square(box->bounds.Min.x - 12, box->bounds.GetCenter().y);
    struct Step {
        bool faster;
        const char* stored;
    };
    // Each click flips the direction. The stored value alternates between "haut_moins" for false
    // and "haut_plus" for true.
    for (const Step& step : {Step{false, "haut_moins"}, Step{true, "haut_plus"}, Step{false, "haut_moins"}}) {
        window.click(square);
        EXPECT_EQ(app.pitch_up_faster, step.faster);
        EXPECT_EQ(app.settings.read(config::KEY_MIDI_PITCH), std::optional<std::string>(step.stored));
        // Waiting for the writes lets a freshly opened Settings read what this step stored.
        app.settings.wait_idle();
        const auto next_start = config::Settings::open(settings_file());
        EXPECT_EQ(app::pitch_up_faster_from(next_start.read(config::KEY_MIDI_PITCH)), step.faster)
            << "what the next start reads";
    }
}

// The map is held in memory and only written: "Actualiser" keeps it, even when the file says
// otherwise (another program changed it, or its last change is still on its way to it).
TEST_F(MidiWindow, ActualiserOpensTheConnectionsAgainAndKeepsTheMap) {
    // The file differs from the map in memory, a target is set and a lamp was sent.
    std::filesystem::create_directories(settings_dir());
    // The file holds two bindings while memory holds only one, so the test can tell which of the
    // two "Actualiser" keeps.
    std::ofstream(settings_dir() / "midi.tsv") << "Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t7\t0\n";
    app.midi.port_names = {"Contrôleur débranché"};
    app.midi.map = midi::parse_map("Play(0)\t144\t0\t11\t0\n");
    app.midi.learn = PLAY_A;
    // A lit lamp keyed by deck A's Play note. Reopening the connections must empty these.
    app.midi.leds[Binding{Binding::NOTE, 0, 11, false}] = true;
    show();
    const auto button = find("Actualiser");
    ASSERT_TRUE(button);
    window.hover(button->bounds.GetCenter());
    EXPECT_EQ(Driver::lines("##Tooltip_"), std::vector<std::string>{squeezed("Après avoir branché un contrôleur")});

    // After the click, learn is cleared, the lamps are emptied and the port names are read again.
    // The test's fake port name is therefore gone.
    window.click(button->bounds.GetCenter());
    EXPECT_TRUE(app.midi_window_open) << "the window stays open";
    EXPECT_EQ(app.midi.file, settings_dir() / "midi.tsv");
    EXPECT_EQ(midi::map_text(app.midi.map), "Play(0)\t144\t0\t11\t0\n") << "the bindings stay";
    EXPECT_FALSE(app.midi.learn);
    EXPECT_TRUE(app.midi.leds.empty());
    EXPECT_EQ(std::count(app.midi.port_names.begin(), app.midi.port_names.end(), "Contrôleur débranché"), 0);

    // The map's next change still reaches its file, made in what the file holds.
    app.midi.forget(PLAY_A);
    app.midi.wait_saved();
    EXPECT_EQ(read_file(settings_dir() / "midi.tsv"), "Crossfader\t176\t0\t7\t0\n");
}

TEST_F(MidiWindow, ClosingTheWindowDropsTheTarget) {
    tall();
    click_on_row("Lecture / pause", "Apprendre");
    ASSERT_TRUE(app.midi.learn);
    const ImGuiWindow* shown = Driver::window_named(app::MIDI_WINDOW);
    ASSERT_NE(shown, nullptr);
    // The close button sits at the title bar's right, FramePadding.x in from the edge and one font
    // size wide. Its centre is at Max.x minus the padding minus half that size.
    const ImRect title = shown->TitleBarRect();
    const float size = ImGui::GetFontSize();
    window.click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - size / 2, title.GetCenter().y));
    EXPECT_FALSE(app.midi_window_open);
    EXPECT_FALSE(app.midi.learn);
    EXPECT_EQ(Driver::window_named(app::MIDI_WINDOW), nullptr);
}

}  // namespace

// The "Fichier…" menu's two buttons through scripted file dialogs.
class MidiFiles : public MidiWindow {
protected:
    // The app owns the fake dialogs. A raw pointer is kept so tests can queue answers and read
    // what was asked.
    void SetUp() override {
        MidiWindow::SetUp();
        auto fake = std::make_unique<test_support::FakeDialogs>();
        dialogs = fake.get();
        app.dialogs = std::move(fake);
        app.midi.map = midi::parse_map(MAP);
        // A status of "avant" shows whether a menu action replaced it.
        app.status = "avant";
        show();
    }

    // Opens the menu and clicks `entry`.
    void menu(std::string_view entry) {
        // Clicking "Fichier…" opens a popup, and the entry is then searched inside ImGui's popup
        // window.
        const auto button = find("Fichier…");
        ASSERT_TRUE(button);
        window.click(button->bounds.GetCenter());
        const auto item = Driver::find(entry, "##Popup_");
        ASSERT_TRUE(item) << entry;
        window.click(item->bounds.GetCenter());
        // No popup of any id may stay open after the entry is chosen.
        EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "the menu closes";
    }

    static constexpr const char* MAP = "Play(0)\t144\t0\t11\t0\nCrossfader\t176\t0\t7\t1\n";
    test_support::FakeDialogs* dialogs = nullptr;
};

TEST_F(MidiFiles, TheFileMenuSavesTheMapAndOpensAMappingInItsPlace) {
    app.midi.port_names = {"Console DJ"};
    const auto saved = home / "Console DJ.quenzo-midi";
    // The answer is queued before the menu opens, so the save dialog returns this path.
    dialogs->answer(std::optional(saved));
    menu("Enregistrer le mapping MIDI…");
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, test_support::FakeDialogs::Kind::Save);
    // The suggested name is the connected port's name plus ".quenzo-midi".
    EXPECT_EQ(dialogs->asked[0].options.suggested_name, "Console DJ.quenzo-midi");
    // The exported file is read only after app_test::exports_written(app) has run.
    app_test::exports_written(app);
    EXPECT_EQ(read_file(saved), MAP);
    EXPECT_TRUE(app.status.starts_with("Mapping MIDI enregistré : ")) << app.status;

    const auto other = home / "autre.quenzo-midi";
    // Three lines: one ending in "\r\n", one that cannot be parsed, and a pitch line. Only two
    // commands are taken, the bad line is dropped and the "\r" does not reach midi.tsv.
    std::ofstream(other) << "Cue(1)\t144\t1\t5\t0\r\nligne invalide\nPitch(0)\t224\t0\t0\t0\n";
    dialogs->answer(std::optional(other));
    menu("Ouvrir un mapping MIDI…");
    EXPECT_EQ(dialogs->asked.back().kind, test_support::FakeDialogs::Kind::Open);
    EXPECT_EQ(app.status, "Mapping MIDI ouvert : 2 commandes");
    app.midi.wait_saved();
    EXPECT_EQ(read_file(settings_dir() / "midi.tsv"), "Cue(1)\t144\t1\t5\t0\nPitch(0)\t224\t0\t0\t0\n");
    tall();
    EXPECT_EQ(row("CUE", 1)[1].text, squeezed("Note 5 · canal 2")) << "the grid shows the opened map";
    // Opening replaces the map instead of merging into it, so deck A's Play is unbound again.
    EXPECT_EQ(row("Lecture / pause")[1].text, "—");
}
