/*
 * Tests how each deck's graphic EQ is kept in the settings. read_geq_setting and geq_setting turn
 * an on flag and sixteen gains into and from text of the form flag;g1,…,g16. The GeqSettings
 * fixture checks loading, start-up, and when a deck marked geq_dirty is written: frames write only
 * once every pointer button is up. MIDI knob changes wait for GEQ_KNOB_REST of quiet or
 * GEQ_KNOB_LONGEST since their first change, and may_close writes a pending change. Engine
 * commands go to a spy, so loading is checked by the Geq commands it sends.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include <imgui.h>

#include "app/geq_settings.h"
#include "app/midi_steps.h"
#include "app_fixture.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "support/fake_audio_host.h"

namespace {

using app_test::drain;
using app_test::only;
using engine::Cmd;
using Gains = std::array<float, 16>;

// A full curve, used both as saved text and as a deck's gains.
constexpr Gains CLUB = {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0};
// Every band at 3 dB, so any band the text leaves alone is plainly untouched.
constexpr Gains THREES = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

TEST(GeqSetting, ReadsTheFlagAndEachPieceIntoItsBand) {
    struct Case {
        const char* name;
        std::string value;
        bool on;
        Gains gains;  // starting from 3 dB on every band, switched on
    };
    // The cases show these rules. The flag is off only for exactly "0". Gains are held within ±12
    // dB. NaN and unreadable pieces, including ones with spaces, give 0 dB. Gains start after the
    // first semicolon and stop at the next one or after sixteen. Bands with no piece keep their
    // gain.
    const Case cases[] = {
        {"off, 1.5, -2 and a word", "0;1.5,-2,fort", false, {1.5f, -2, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"held within 12 dB", "1;30,-30,12.5,inf,-inf", true, {12, -12, 12, 12, -12, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"NaN is no gain", "1;nan,-nan,NaN", true, {0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"the whole curve", "1;6.0,5.0,4.0,2.0,0.0,-2.0,-3.0,-2.0,0.0,1.0,2.0,3.0,3.0,2.0,1.0,0.0", true, CLUB},
        {"pieces past the sixteenth ignored", "1;1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,-7,9,9", true,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -7}},
        {"a second semicolon ends the gains", "1;1,2;4,5", true, {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"no trimming, a plus sign read", "1; 1,+2,1 ,", true, {0, 2, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"the flag alone: the first band gets the empty piece", "0", false, {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"empty value: on", "", true, {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"off only for exactly 0", "00;-1", true, {-1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"any other flag is on", "oui;", true, {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts as the opposite of the expected one, so a reader that leaves it unset
        // fails.
        bool on = !c.on;
        Gains gains = THREES;
        app::read_geq_setting(c.value, on, gains);
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(gains, c.gains);
    }
}

TEST(GeqSetting, WritesTheFlagAndSixteenGainsWithOneDecimal) {
    // Every one of the sixteen gains is written with one decimal.
    EXPECT_EQ(app::geq_setting(true, CLUB),
              "1;6.0,5.0,4.0,2.0,0.0,-2.0,-3.0,-2.0,0.0,1.0,2.0,3.0,3.0,2.0,1.0,0.0");
    Gains odd{};
    odd[0] = 1.54f;
    odd[1] = -12;
    // Rounding to one decimal turns 1.54 into 1.5, 0.349 into 0.3 and -12 into -12.0.
    odd[15] = 0.349f;
    EXPECT_EQ(app::geq_setting(false, odd), "0;1.5,-12.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.3");

    bool on = true;
    Gains back = THREES;
    // Writing and then reading back restores both the flag and every gain of CLUB.
    app::read_geq_setting(app::geq_setting(false, CLUB), on, back);
    EXPECT_FALSE(on);
    EXPECT_EQ(back, CLUB);
}

class GeqSettings : public testing_support::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        // The app's engine is taken from the spy, so the commands the app sends can be drained
        // from spy.sent.
        app.engine = std::move(spy.engine);
        reopen();
    }
    // The App's settings read from the settings file as it is now, as at start-up.
    void reopen() { app.settings = config::Settings::open(settings_file()); }
    // The settings file once every change handed over is written.
    std::optional<std::string> settings() const {
        // Pending setting writes finish first. An empty result means there is no settings file.
        app.settings.wait_idle();
        return read_bytes(settings_file());
    }

    app_test::Frames frames;
    app::App app;
    app_test::SpyEngine spy = app_test::spy_engine();
};

TEST_F(GeqSettings, LoadSetsSavedDecksAndSendsBothToTheEngine) {
    // Only deck B has a saved value, and its "fort" piece reads as 0 dB.
    write_bytes(settings_file(), "fondu=3\negaliseur_b=0;1.5,-2,fort\n");
    reopen();
    app.decks[0].geq_gains = THREES;
    app.decks[1].geq_gains = THREES;
    app.decks[1].geq_dirty = true;
    app.load_geq_settings();

    EXPECT_EQ(app.decks[0].geq_gains, THREES) << "no saved setting: the deck keeps its own";
    EXPECT_TRUE(app.decks[0].geq_on);
    EXPECT_FALSE(app.decks[1].geq_on);
    EXPECT_EQ(app.decks[1].geq_gains, (Gains{1.5f, -2, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_TRUE(app.decks[1].geq_dirty) << "the saving mark is not the loader's";
    EXPECT_FALSE(app.decks[0].geq_dirty);

    // Loading sends one Geq command per deck, A then B, even for a deck with nothing saved.
    const auto sent = only<Cmd::Geq>(drain(spy.sent));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].deck, 0u);
    EXPECT_EQ(sent[0].gains, THREES);
    EXPECT_TRUE(sent[0].on);
    EXPECT_EQ(sent[1].deck, 1u);
    EXPECT_EQ(sent[1].gains, app.decks[1].geq_gains);
    EXPECT_FALSE(sent[1].on);
    EXPECT_EQ(settings(), "fondu=3\negaliseur_b=0;1.5,-2,fort\n") << "reading writes nothing";
}

TEST_F(GeqSettings, StartUpReadsBothDecks) {
    write_bytes(settings_file(), "egaliseur_a=1;6,5,4,2,0,-2,-3,-2,0,1,2,3,3,2,1,0\negaliseur_b=0;-4\n");
    fake::FakeHost no_device;
    // Start-up with a host that offers no device still reads both decks' settings.
    const auto started = app::App::create(frames.context, no_device, std::nullopt);
    EXPECT_TRUE(started->decks[0].geq_on);
    EXPECT_EQ(started->decks[0].geq_gains, CLUB);
    EXPECT_FALSE(started->decks[1].geq_on);
    EXPECT_EQ(started->decks[1].geq_gains[0], -4);
    // Decks read at start-up are not marked for saving.
    EXPECT_FALSE(started->decks[0].geq_dirty || started->decks[1].geq_dirty);
}

TEST_F(GeqSettings, SavingWaitsForEveryPointerButtonToBeReleased) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(800, 300);  // anywhere in the window, not on a graphic EQ
    app.decks[1].geq_gains = CLUB;
    app.decks[1].geq_dirty = true;
    // Each of the three buttons is held in turn for two frames, and each one must hold the write
    // back.
    for (int button : {0, 1, 2}) {
        SCOPED_TRACE(button);
        io.MouseDown[button] = true;
        frames.frame(app);
        frames.frame(app);
        EXPECT_FALSE(settings()) << "nothing written while a button is held";
        EXPECT_TRUE(app.decks[1].geq_dirty);
        io.MouseDown[button] = false;
    }

    // With every button up, one frame writes deck B and clears its mark.
    frames.frame(app);
    EXPECT_EQ(settings(), "egaliseur_b=1;6.0,5.0,4.0,2.0,0.0,-2.0,-3.0,-2.0,0.0,1.0,2.0,3.0,3.0,2.0,1.0,0.0");
    EXPECT_FALSE(app.decks[1].geq_dirty);

    // Written once per change: a later frame leaves the file alone.
    std::filesystem::remove(settings_file());
    // With the file removed and no mark set, a frame must not create it again.
    frames.frame(app);
    EXPECT_FALSE(settings());
}

TEST_F(GeqSettings, BothChangedDecksAreWrittenAFirst) {
    app.decks[0].geq_on = false;
    app.decks[0].geq_dirty = true;
    app.decks[1].geq_gains[15] = -12;
    app.decks[1].geq_dirty = true;
    // Decks start at 0 dB on every band, so A is written as all zeros with its flag off, then B
    // with only band 16 changed.
    app::geq_save(app, frames.context, std::chrono::steady_clock::now());
    EXPECT_EQ(settings(),
              "egaliseur_a=0;0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0\n"
              "egaliseur_b=1;0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,-12.0");
}

TEST_F(GeqSettings, UnderTheSelfTestTheMarkIsClearedAndNothingWritten) {
    write_bytes(settings_file(), "egaliseur_a=1;2");
    ::setenv("QUENZO_CAPTURE", (home / "shot.png").c_str(), 1);
    reopen();
    app.decks[0].geq_gains = CLUB;
    app.decks[0].geq_dirty = true;
    frames.frame(app);
    EXPECT_FALSE(app.decks[0].geq_dirty);
    EXPECT_EQ(settings(), "egaliseur_a=1;2");
}

// A knob sends a message for every step it turns: the band is written once the knob rests, or
// GEQ_KNOB_LONGEST after its first change while it goes on turning, never once per message.
TEST_F(GeqSettings, AMidiKnobIsWrittenOnceItRestsNotAtEveryMessage) {
    // A Geq action for deck 0, band 3; the close test below uses deck 1, band 15.
    const midi::Action band(midi::Action::Geq, 0, 3);
    const auto turn = [&](int steps) {
        const std::string before(app.settings.text());
        for (int i = 0; i < steps; ++i) {
            // Positions step through 0 to 119 out of 127, each sent as an absolute value.
            app::midi_dispatch(app, frames.context, band, midi::Absolute{static_cast<float>(i % 128) / 127.0f});
            // Each frame comes right after its message.
            app::geq_save(app, frames.context, app.decks[0].geq_knob_last);
            ASSERT_EQ(app.settings.text(), before) << "written while the knob turns, step " << i;
            ASSERT_TRUE(app.decks[0].geq_dirty);
        }
    };
    turn(120);
    const auto last = app.decks[0].geq_knob_last;
    // One millisecond short of GEQ_KNOB_REST after the last message, nothing is written yet.
    app::geq_save(app, frames.context, last + app::GEQ_KNOB_REST - std::chrono::milliseconds(1));
    EXPECT_FALSE(app.settings.read("egaliseur_a")) << "not yet at rest";
    app::geq_save(app, frames.context, last + app::GEQ_KNOB_REST);
    EXPECT_EQ(app.settings.read("egaliseur_a"), app::geq_setting(true, app.decks[0].geq_gains));
    EXPECT_FALSE(app.decks[0].geq_dirty);
    EXPECT_EQ(settings(), "egaliseur_a=" + app::geq_setting(true, app.decks[0].geq_gains));

    // A knob that never rests is written GEQ_KNOB_LONGEST after its first change not yet written.
    turn(10);
    const auto first = *app.decks[0].geq_knob_first;
    app::geq_save(app, frames.context, first + app::GEQ_KNOB_LONGEST);
    EXPECT_FALSE(app.decks[0].geq_dirty);
    EXPECT_EQ(app.settings.read("egaliseur_a"), app::geq_setting(true, app.decks[0].geq_gains));
}

// The knob's last turn is not lost to a close that comes before the knob rests.
TEST_F(GeqSettings, AKnobTurnNotYetAtRestIsWrittenAtTheClose) {
    // An absolute value of 1.0 puts deck B's last band at the top, 12 dB, as the expected file
    // shows.
    app::midi_dispatch(app, frames.context, midi::Action(midi::Action::Geq, 1, 15), midi::Absolute{1.0f});
    app::geq_save(app, frames.context, app.decks[1].geq_knob_last);
    ASSERT_TRUE(app.decks[1].geq_dirty);
    (void)app.may_close();
    app.settings.wait_idle();
    EXPECT_TRUE(app.may_close());
    EXPECT_EQ(settings(), "egaliseur_b=1;0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,12.0");
}

}  // namespace
