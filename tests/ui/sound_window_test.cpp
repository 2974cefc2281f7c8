/*
 * Exercises the sound settings window headlessly. The fixture sets up a temporary home with its
 * settings file, a fake audio host with four devices, and an App wired to both. It also builds a
 * driver whose callback draws one ImGui frame of app::sound_window. Tests may start an engine,
 * then open the window and edit the routing, either directly in app.audio_window_state or through
 * the driver's combo-box clicks; they then read back drawn texts, colours, the engine's config and
 * the saved settings. The window state carries the edited AudioConfig and the device lists between
 * frames, and only Appliquer passes them on. In the routing, an absent output means the system
 * output; an absent cue means no headphones and an empty one the master's device; an absent input
 * means none and an empty one the system input.
 */
#include "ui/sound_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/audio_config_settings.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "engine/device_rules.h"
#include "support/drawn_text.h"
#include "support/fake_audio_host.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"
#include "ui/sound_window_driver.h"

namespace {

using app::audio_config_load;
using engine::AudioConfig;
using test_support::DrawnText;
using test_support::squeezed;
using Driver = ui_test::SoundWindowDriver;
using ui_test::squeezed_all;
using ui_test::Texts;

// Fake devices: "Carte" (2 out, 2 in, the system's), "Quatre" (4 out), "Trois" (3 in), "Micro" (1 in).
class SoundWindow : public testing_support::TempHome {
protected:
    // The base class's SetUp runs first so settings_file() names a file in the temporary home;
    // every device is added before the App is pointed at the host, and Carte is made the default
    // in both directions.
    void SetUp() override {
        TempHome::SetUp();
        app.settings = config::Settings::open(settings_file());
        add("Carte", 2, 2);
        add("Quatre", 4, 0);
        add("Trois", 0, 3);
        add("Micro", 0, 1);
        host.default_output_name = "Carte";
        host.default_input_name = "Carte";
        app.audio_host = &host;
    }

    // Gives the device one 44100–48000 Hz config range per direction that has channels; a zero
    // count adds no range, so Quatre is listed only among outputs and Trois and Micro only among
    // inputs.
    void add(const char* name, std::uint16_t out, std::uint16_t in) {
        std::vector<platform::ConfigRange> outs;
        std::vector<platform::ConfigRange> ins;
        if (out > 0) outs.push_back(fake::range(out, 44100, 48000));
        if (in > 0) ins.push_back(fake::range(in, 44100, 48000));
        host.add(std::make_shared<fake::FakeDevice>(name, outs, ins));
    }

    // The default config routes to the system output with no headphones and no input. A failed
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed start is recorded
    // here while the calling test goes on.
    void start(const AudioConfig& config = {}) {
        auto started = engine::Engine::start(host, config);
        ASSERT_TRUE(started) << started.error();
        app.engine.emplace(std::move(*started));
    }

    // Opens the window and draws two frames before any test reads texts, bounds or state.
    void open() {
        app::open_sound_window(app);
        frame();
        frame();
    }

    void frame() { window.frame(); }

    // Dereferences without a check: call it only while the window is open.
    app::AudioWindowState& state() { return *app.audio_window_state; }

    // The texts of the sound window but the hint, blanks left out, sorted (the grid draws column by
    // column).
    static Texts shown() {
        Texts out;
        for (const DrawnText& t : Driver::texts()) {
            if (t.colour != theme::WEAK) out.push_back(t.text);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::optional<DrawnText> find(std::string_view text) { return Driver::find(text); }
    // `nth` picks among boxes currently showing the same text, 0 being the first drawn.
    Texts entries(std::string_view current, int nth = 0) { return window.entries(current, nth); }
    void choose(std::string_view current, std::string_view entry) { window.choose(current, entry); }
    void click_button(std::string_view text) { window.click_button(text); }

    // Declared before app: members are destroyed in reverse order, so the host is still there
    // while app and its engine are torn down.
    fake::FakeHost host;  // outlives the App's engine
    test::HeadlessUi ui;
    app::App app;
    // Every frame() and every driver action draws through this callback: one headless UI frame
    // holding only the sound window.
    Driver window{[this] { ui.frame([this] { app::sound_window(app); }); }};
};

TEST_F(SoundWindow, OpensOnTheRoutingInForceWithItsChoicesShown) {
    start();
    open();
    // Opening copies the engine's config into the window state, with no error.
    ASSERT_TRUE(app.audio_window_state);
    EXPECT_EQ(state().config, app.engine->config);
    EXPECT_FALSE(state().error);
    // The default routing shows the system output on pair 1-2, no headphones with their own pair
    // box, no input with its first mono channel, and both buttons; sorted to match shown().
    Texts expected = squeezed_all({"Réglages son", "Sortie (master)", "Sortie du système", "canaux 1-2", "Casque",
                                   "Pas de casque", "canaux 1-2", "Entrée (micro, ligne)", "Aucune",
                                   "entrée 1 (mono)", "Appliquer", "Actualiser la liste"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown(), expected);
    // The section headings are drawn HOT and the enabled Appliquer WHITE.
    for (const char* label : {"Sortie (master)", "Casque", "Entrée (micro, ligne)"}) {
        EXPECT_EQ(find(label)->colour, theme::HOT) << label;
    }
    EXPECT_EQ(find("Appliquer")->colour, theme::WHITE);
    bool hint = false;
    // shown() drops WEAK texts, so the hint is looked for here by its colour and opening words.
    for (const DrawnText& t : Driver::texts()) hint |= t.colour == theme::WEAK && t.text.starts_with(squeezed("Casque sur la"));
    EXPECT_TRUE(hint);
    // At least 460 wide, and wide enough for the grid with the theme's font.
    const ImGuiWindow* window = Driver::window_named(app::SOUND_WINDOW);
    // The input channel text must end at least 8 px inside the window's right edge, so it is not
    // clipped.
    EXPECT_GE(window->Size.x, 460);
    EXPECT_LE(find("entrée 1 (mono)")->bounds.Max.x, window->Pos.x + window->Size.x - 8) << "shown whole";
}

TEST_F(SoundWindow, EntriesOfEachComboBoxFollowTheEditedRouting) {
    struct Case {
        const char* name;
        std::function<void(AudioConfig&)> edit;
        const char* current;  // the combo box opened, by what it shows
        Texts entries;
        int nth = 0;  // which combo box among those showing `current`
    };
    // Each case starts from the engine's default routing, edits it and lists one open box's
    // entries. On Quatre the master offers pairs 1-2 and 3-4, on Carte or an absent device only
    // 1-2. Headphones leave out the master's own device. Three input channels give three mono
    // entries and only the 1-2 stereo pair.
    const Case cases[] = {
        {"outputs", [](AudioConfig&) {}, "Sortie du système",
         squeezed_all({"Sortie du système", "Carte (2 canaux)", "Quatre (4 canaux)"})},
        {"pairs of the 4-channel device", [](AudioConfig& c) { c.output = "Fake:Quatre"; }, "canaux 1-2",
         squeezed_all({"canaux 1-2", "canaux 3-4"})},
        {"pairs of the 2-channel device", [](AudioConfig& c) { c.output = "Fake:Carte"; }, "canaux 1-2",
         squeezed_all({"canaux 1-2"})},
        {"pairs of an absent device", [](AudioConfig& c) { c.output = "Fake:Partie"; }, "canaux 1-2",
         squeezed_all({"canaux 1-2"})},
        {"headphones never offer the master device", [](AudioConfig& c) { c.output = "Fake:Quatre"; },
         "Pas de casque", squeezed_all({"Pas de casque", "Même carte que le master", "Carte (2 canaux)"})},
        {"headphones with the system output offer every device", [](AudioConfig&) {}, "Pas de casque",
         squeezed_all({"Pas de casque", "Même carte que le master", "Carte (2 canaux)", "Quatre (4 canaux)"})},
        {"headphone pairs on the master's 4-channel device",
         [](AudioConfig& c) {
             c.output = "Fake:Quatre";
             // An empty cue selects the master's device, so the headphone pairs are Quatre's.
             c.cue = "";
         },
         "canaux 1-2", squeezed_all({"canaux 1-2", "canaux 3-4"}), 1},
        {"headphone pairs on another 2-channel device",
         [](AudioConfig& c) {
             c.output = "Fake:Quatre";
             c.cue = "Fake:Carte";
         },
         "canaux 1-2", squeezed_all({"canaux 1-2"}), 1},
        {"inputs", [](AudioConfig&) {}, "Aucune",
         squeezed_all({"Aucune", "Entrée du système", "Carte (2 canaux)", "Trois (3 canaux)", "Micro (1 canaux)"})},
        {"three input channels", [](AudioConfig& c) { c.input = "Fake:Trois"; }, "entrée 1 (mono)",
         squeezed_all({"entrée 1 (mono)", "entrée 2 (mono)", "entrée 3 (mono)", "entrées 1-2"})},
        {"the system input", [](AudioConfig& c) { c.input = ""; }, "entrée 1 (mono)",
         squeezed_all({"entrée 1 (mono)", "entrée 2 (mono)", "entrées 1-2"})},
        {"a one-channel input", [](AudioConfig& c) { c.input = "Fake:Micro"; }, "entrée 1 (mono)",
         squeezed_all({"entrée 1 (mono)"})},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any open list is closed and the state dropped, so open() rebuilds it from the engine and
        // no case inherits another's edits.
        window.close_lists();
        app.audio_window_state.reset();
        open();
        // The edit goes straight into the window state; the next frame redraws the boxes from it
        // before the entries are read.
        c.edit(state().config);
        frame();
        EXPECT_EQ(entries(c.current, c.nth), c.entries);
    }
}

TEST_F(SoundWindow, ChoicesChangeOnlyTheEditedRouting) {
    start();
    open();
    // Kept to show that choosing never reaches the engine.
    const AudioConfig applied = app.engine->config;
    choose("Sortie du système", "Quatre (4 canaux)");
    EXPECT_EQ(state().config.output, "Fake:Quatre");
    EXPECT_EQ(find("Quatre")->colour, theme::TEXT) << "the box shows the device's name";
    // The first "canaux 1-2" box is the master's.
    choose("canaux 1-2", "canaux 3-4");
    // Pairs are stored as zero-based indices: "canaux 3-4" is pair 1.
    EXPECT_EQ(state().config.output_pair, 1u);
    choose("Pas de casque", "Même carte que le master");
    // "Même carte que le master" is stored as an empty cue, distinct from an absent one.
    EXPECT_EQ(state().config.cue, std::string());
    choose("Aucune", "Trois (3 canaux)");
    EXPECT_EQ(state().config.input, "Fake:Trois");
    choose("entrée 1 (mono)", "entrées 1-2");
    // Stereo keeps the first channel's index, 0 for "entrées 1-2", and sets input_stereo.
    EXPECT_EQ(state().config.input_channel, 0u);
    EXPECT_TRUE(state().config.input_stereo);
    // The input box now shows "entrées 1-2"; a mono choice stores the zero-based channel, 2 for
    // the third, and clears stereo.
    choose("entrées 1-2", "entrée 3 (mono)");
    EXPECT_EQ(state().config.input_channel, 2u);
    EXPECT_FALSE(state().config.input_stereo);
    EXPECT_EQ(app.engine->config, applied) << "nothing reaches the engine before Appliquer";
    EXPECT_FALSE(audio_config_load(app.settings));
}

TEST_F(SoundWindow, DevicesThatAreGoneShowAsAbsent) {
    start();
    open();
    // All three boxes name a device the host never had.
    state().config.output = "Fake:Partie";
    state().config.cue = "Fake:Partie";
    state().config.input = "Fake:Partie";
    frame();
    int absent = 0;
    // Counted exactly: one for each of output, headphones and input.
    for (const DrawnText& t : Driver::texts()) absent += t.text == squeezed(app::ABSENT_DEVICE);
    EXPECT_EQ(absent, 3);
}

TEST_F(SoundWindow, ChannelChoicesWithoutHeadphonesOrInputAreDisabled) {
    start();
    open();
    // The second and third channel boxes (headphones, input) open nothing.
    std::vector<DrawnText> boxes;
    // In drawing order: the master's pair box, the headphones' pair box and the input channel box,
    // the defaults having neither headphones nor input.
    for (const DrawnText& t : Driver::texts()) {
        if (t.text == squeezed("canaux 1-2") || t.text == squeezed("entrée 1 (mono)")) boxes.push_back(t);
    }
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[1].colour, theme::TEXT) << "greyed";
    for (std::size_t i : {1, 2}) {
        // Clicking the centre of a disabled box must leave no combo popup window.
        window.click(boxes[i].bounds.GetCenter());
        EXPECT_EQ(Driver::window_named("##Combo_"), nullptr);
    }
}

TEST_F(SoundWindow, SystemOutputWithoutEngineOffersOnePair) {
    open();
    ASSERT_TRUE(app.audio_window_state);
    // Without an engine the window starts from a default AudioConfig.
    EXPECT_EQ(state().config, AudioConfig{});
    EXPECT_EQ(state().outputs.size(), 2u) << "the devices are still listed";
    EXPECT_EQ(entries("canaux 1-2"), squeezed_all({"canaux 1-2"}));
    const app::SoundChannels channels = app::sound_channels(state(), app.engine);
    // With no engine to ask, the system output counts two channels, hence the single pair.
    EXPECT_EQ(channels.master, 2u);
}

TEST_F(SoundWindow, ChannelCountsOfTheEditedRouting) {
    struct Case {
        const char* name;
        AudioConfig config;
        app::SoundChannels channels;
    };
    AudioConfig four_same;
    four_same.output = "Fake:Quatre";
    four_same.cue = "";
    AudioConfig four_other;
    four_other.output = "Fake:Quatre";
    four_other.cue = "Fake:Carte";
    four_other.input = "Fake:Trois";
    AudioConfig absent;
    absent.output = "Fake:Partie";
    absent.cue = "Fake:Partie";
    absent.input = "Fake:Partie";
    AudioConfig system;
    system.cue = "";
    system.input = "";
    // Counts are {master, headphones, input}. Headphones on the master's device take its count,
    // and no input counts 0. An unknown device counts 2. The system output takes the running
    // engine's 4, an empty cue then follows it, and the system input is Carte's 2.
    const Case cases[] = {
        {"headphones on the master's device", four_same, {4, 4, 0}},
        {"headphones and input on other devices", four_other, {4, 2, 3}},
        {"absent devices count two channels", absent, {2, 2, 2}},
        {"system output takes the engine's count", system, {4, 4, 2}},
    };
    AudioConfig started;
    started.output = "Fake:Quatre";
    start(started);
    // The engine runs on Quatre, so its count is 4 even when the edited config names the system
    // output.
    ASSERT_EQ(app.engine->channels, 4u);
    open();
    // With the system output chosen, the count is the running engine's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts come from the edited config; nothing is applied.
        state().config = c.config;
        const app::SoundChannels got = app::sound_channels(state(), app.engine);
        EXPECT_EQ(got.master, c.channels.master);
        EXPECT_EQ(got.headphones, c.channels.headphones);
        EXPECT_EQ(got.input, c.channels.input);
    }
}

TEST_F(SoundWindow, AppliedRoutingReachesTheEngineIsSavedAndClosesTheWindow) {
    start();
    open();
    choose("Sortie du système", "Quatre (4 canaux)");
    choose("canaux 1-2", "canaux 3-4");
    choose("Pas de casque", "Même carte que le master");
    // Appliquer hands the edits to the engine, saves them and closes the window.
    click_button("Appliquer");
    EXPECT_FALSE(app.audio_window_state) << "closed";
    AudioConfig expected;
    expected.output = "Fake:Quatre";
    expected.output_pair = 1;
    expected.cue = "";
    EXPECT_EQ(app.engine->config, expected);
    EXPECT_EQ(audio_config_load(app.settings), expected);
    // Waits for the settings to finish writing so the file read next is complete.
    app.settings.wait_idle();
    EXPECT_EQ(audio_config_load(config::Settings::open(settings_file())), expected) << "at the next start";
    const auto settings = read_bytes(settings_file());
    ASSERT_TRUE(settings);
    // The empty cue is written as "meme" and the absent input as "aucune"; unused pair and channel
    // fields are written as 0.
    EXPECT_EQ(*settings,
              "son_sortie=Fake:Quatre\nson_paire=1\ncasque=meme\ncasque_paire=0\nentree=aucune\nentree_canal=0\n"
              "entree_stereo=0");

    // Reopened, the window starts from the routing applied.
    open();
    // Reopening takes the applied routing from the engine.
    EXPECT_EQ(state().config, expected);
}

TEST_F(SoundWindow, AFailedApplyShowsTheEngineErrorAndGoesBackToTheSavedRouting) {
    AudioConfig saved;
    saved.output = "Fake:Quatre";
    saved.cue = "";
    saved.cue_pair = 1;
    // Saved with a headphone pair of 1, so going back to it can be told apart from the default
    // routing.
    app::audio_config_save(app.settings, saved);
    start(saved);
    open();
    state().config.output = "Fake:Partie";
    // A stale error that the engine's must replace.
    state().error = "une erreur plus ancienne";
    // A frame draws the edited window before the click.
    frame();
    click_button("Appliquer");
    ASSERT_TRUE(app.audio_window_state) << "the window stays open";
    // Starting on the absent output fails, and its text replaces the older error.
    EXPECT_EQ(state().error, std::string(engine::texts::OUTPUT_GONE));
    EXPECT_EQ(state().config.output, "Fake:Partie") << "the edits stay";
    // The engine is back on the saved routing, with streams running again.
    EXPECT_EQ(app.engine->config, saved);
    EXPECT_FALSE(app.engine->streams.empty()) << "the engine plays again";
    const auto error = find(engine::texts::OUTPUT_GONE);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, theme::HOT);
    EXPECT_EQ(audio_config_load(app.settings), saved) << "nothing saved";
}

TEST_F(SoundWindow, AFailedApplyWithNothingSavedGoesBackToTheDefaultRouting) {
    AudioConfig started;
    started.output = "Fake:Quatre";
    start(started);
    open();
    state().config.output = "Fake:Partie";
    frame();
    click_button("Appliquer");
    ASSERT_TRUE(app.audio_window_state);
    // With nothing saved the fallback is the default routing on the system output, not the Quatre
    // routing the engine ran before.
    EXPECT_EQ(app.engine->config.output, std::nullopt);
    EXPECT_FALSE(app.engine->streams.empty());
}

TEST_F(SoundWindow, ApplyIsRefusedWhileRecording) {
    start();
    open();
    state().config.output = "Fake:Quatre";
    // An active recording blocks applying: the engine keeps its config and the window stays open.
    app.recording.emplace();
    frame();
    const AudioConfig applied = app.engine->config;
    click_button("Appliquer");
    EXPECT_EQ(app.engine->config, applied);
    ASSERT_TRUE(app.audio_window_state);
    EXPECT_NE(find("Appliquer")->colour, theme::WHITE) << "greyed";
    // Hovered, it says why.
    window.hover(find("Appliquer")->bounds.GetCenter());
    // Hovering the disabled button shows a tooltip with the reason.
    EXPECT_EQ(Driver::lines("##Tooltip_"), squeezed_all({"Arrête d'abord l'enregistrement"}));
    app.recording.reset();
}

TEST_F(SoundWindow, ApplyWithoutEngineDoesNothing) {
    open();
    state().config.output = "Fake:Quatre";
    frame();
    // Without an engine Appliquer neither starts one nor saves, and the window stays open.
    click_button("Appliquer");
    ASSERT_TRUE(app.audio_window_state);
    EXPECT_FALSE(app.engine);
    EXPECT_FALSE(audio_config_load(app.settings));
}

TEST_F(SoundWindow, RefreshListsTheDevicesAgain) {
    start();
    open();
    // A device added after opening stays out of the lists until a refresh.
    add("Nouvelle", 8, 0);
    frame();
    EXPECT_EQ(state().outputs.size(), 2u);
    // An edit that the refresh must leave as it is.
    state().config.output_pair = 3;
    click_button("Actualiser la liste");
    ASSERT_EQ(state().outputs.size(), 3u);
    // The new device comes after Carte and Quatre, with its 8 channels.
    EXPECT_EQ(state().outputs[2].name, "Nouvelle");
    EXPECT_EQ(state().outputs[2].channels, 8u);
    EXPECT_EQ(state().config.output_pair, 3u) << "the edits stay";
}

TEST_F(SoundWindow, CloseButtonDiscardsTheEdits) {
    start();
    open();
    choose("Sortie du système", "Quatre (4 canaux)");
    // The window's own close button drops the edits; the engine and the settings keep the routing
    // in force.
    window.close_window();
    EXPECT_FALSE(app.audio_window_state);
    EXPECT_EQ(app.engine->config.output, std::nullopt);
    EXPECT_FALSE(audio_config_load(app.settings));
    open();
    EXPECT_EQ(state().config.output, std::nullopt) << "reopened on the routing in force";
}

TEST_F(SoundWindow, OpeningAnOpenWindowKeepsItsEdits) {
    start();
    open();
    state().config.output = "Fake:Quatre";
    // Called again while open: the existing state and its edits are kept, not rebuilt from the
    // engine.
    app::open_sound_window(app);
    EXPECT_EQ(state().config.output, "Fake:Quatre");
}

}  // namespace
