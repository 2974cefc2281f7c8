#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/self_test.h"
#include "app_fixture.h"
#include "config/temp_home.h"
#include "platform/image/image.h"

namespace {

using app_test::drain;
using app_test::only;
using engine::Cmd;

TEST(SelfTestNotation, QuotesAndEscapesTexts) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"Enregistré : mix.wav", R"("Enregistré : mix.wav")"},
        {R"(dit "non")", R"("dit \"non\"")"},
        {R"(C:\mix)", R"("C:\\mix")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x1b[31m", R"("\u{1b}[31m")"},
        {"\x7f", R"("\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"},                // a C1 control character
        {"\xC2\xA0|\xC3\xA9", "\"\xC2\xA0|\xC3\xA9\""},  // no-break space and é stay as they are
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},     // an invalid byte becomes U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(app::debug_quoted(c.text), c.expected);
    }
}

TEST(SelfTestNotation, OptionalsAndTheRecordingMessage) {
    EXPECT_EQ(app::notation(std::optional<std::size_t>()), "None");
    EXPECT_EQ(app::notation(std::optional<std::size_t>(3)), "Some(3)");
    EXPECT_EQ(app::notation(std::optional<std::string>()), "None");
    EXPECT_EQ(app::notation(std::optional<std::string>("8B")), R"(Some("8B"))");
    EXPECT_EQ(app::notation(std::optional<app::RecMessage>()), "None");
    EXPECT_EQ(app::notation(std::optional<app::RecMessage>(app::RecMessage{"Enregistrement impossible : \"x\"", {}})),
              R"(Some(("Enregistrement impossible : \"x\"", None)))");
    EXPECT_EQ(app::notation(std::optional<app::RecMessage>(
                  app::RecMessage{"Enregistré : a.wav", std::filesystem::path("/tmp/a.wav")})),
              R"(Some(("Enregistré : a.wav", Some("/tmp/a.wav"))))");
}

// The script from step 3 on, headless: an engine that only collects commands, two loaded decks
// and a clock that only the test moves, 9 s after the start, so every remaining step is due at its
// frame however long the test itself takes.
class SelfTestScript : public testing_support::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        ::setenv("QUENZO_CAPTURE", (home / "shot.png").c_str(), 1);
        app.engine = std::move(spy.engine);
        app.engine->status = "default 1-2 · 44100 Hz";
        for (std::size_t d : {0u, 1u}) app.decks[d].loaded = app_test::track(120.0);
        app.decks[0].loaded->key = 0;   // C major
        app.decks[1].loaded->key = 21;  // A minor
        app.crossfader = 0.25f;
        app.decks[0].title = "Un";
        app.decks[1].title = "Deux";
        start(home / "shot.png");
    }

    void start(const std::filesystem::path& shot) {
        app.capture.emplace();
        app.capture->path = shot.string();
        app.capture->started = origin;
        app.capture->now = [this] { return now; };
        at_seconds(9);
        app.capture->diagnostics = [this](const std::string& line) { lines.push_back(line); };
        app.capture->end = [this](int code) {
            ++ends;
            end_code = code;
        };
        app.capture_step = 3;
    }

    // Sets the script's clock `seconds` after its start.
    void at_seconds(double seconds) {
        now = origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    }

    // Delivers the screenshot the script asked for, as the window shell does in a later frame.
    void deliver_screenshot() {
        auto request = frames.context.take_screenshot_request();
        ASSERT_TRUE(request);
        platform::Image image{2, 2, std::vector<std::uint8_t>(16, 200)};
        (*request)(image);
    }

    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point now = origin;
    app_test::Frames frames;
    app_test::SpyEngine spy = app_test::spy_engine();
    platform::Receiver<Cmd> sent = std::move(spy.sent);
    app::App app;
    std::vector<std::string> lines;
    int ends = 0;
    int end_code = -1;
};

TEST_F(SelfTestScript, OneStepPerFrameThenTheProcessEnds) {
    frames.frame(app);  // step 3
    EXPECT_EQ(app.capture_step, 4);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "routage : default 1-2 · 44100 Hz\n");
    EXPECT_EQ(lines[1], "tonalités : A Some(\"8B\"), B Some(\"8A\")\n");
    EXPECT_EQ(lines[2],
              "après le fondu : morceau None, platine None, crossfader 0.25, A joue false, B joue false, "
              "A précharge Un\n");
    EXPECT_TRUE(app.decks[0].pfl);
    EXPECT_TRUE(app.decks[1].keylock);
    EXPECT_EQ(app.decks[1].hot_cues[0], 0.5);
    EXPECT_EQ(app.decks[1].hot_cues[1], 2.0);
    EXPECT_FALSE(app.decks[1].hot_cues[2]);
    EXPECT_EQ(app.decks[1].hot_cues[3], 6.0);
    EXPECT_EQ(app.decks[1].geq_gains, app::SELF_TEST_CLUB);
    EXPECT_EQ(app.decks[0].geq_gains, app::SELF_TEST_VOIX);
    const auto cmds = drain(sent);
    EXPECT_TRUE(only<Cmd::Pfl>(cmds).empty()) << "the pre-listen flag is the display's only";
    std::vector<std::size_t> keylocks;  // KeyLock carries a stretcher and is not copied
    for (const auto& cmd : cmds) {
        if (const auto* on = std::get_if<Cmd::KeyLock>(&cmd.kind); on && on->on) keylocks.push_back(on->deck);
    }
    EXPECT_EQ(keylocks, std::vector<std::size_t>{1});
    const auto geqs = only<Cmd::Geq>(cmds);
    ASSERT_EQ(geqs.size(), 2u);
    EXPECT_EQ(geqs[0].deck, 1u);
    EXPECT_EQ(geqs[0].gains, app::SELF_TEST_CLUB);
    EXPECT_EQ(geqs[1].deck, 0u);
    EXPECT_EQ(geqs[1].gains, app::SELF_TEST_VOIX);
    // The graphic-EQ saving ran in the frame and wrote nothing under the self-test.
    EXPECT_FALSE(std::filesystem::exists(home / ".config" / "Quenzo" / "reglages.txt"));

    frames.frame(app);  // step 4: the screenshot is asked for, the counter moves on at once
    EXPECT_EQ(app.capture_step, 5);
    EXPECT_EQ(lines.size(), 3u);
    deliver_screenshot();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "capture : " + (home / "shot.png").string() + "\n");
    const auto bytes = read_bytes(home / "shot.png");
    ASSERT_TRUE(bytes);
    const auto written = platform::decode_image(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, 2u);

    frames.frame(app);  // step 5: no recording ran, nothing to read back
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "None\n");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(end_code, 0);

    frames.frame(app);
    EXPECT_EQ(lines.size(), 5u) << "nothing after the end";
    EXPECT_EQ(ends, 1);
}

// The picture comes two frames or more after its request, later still on a busy machine: the last
// step waits for it, however late the script reached the request.
TEST_F(SelfTestScript, TheLastStepWaitsForThePicture) {
    app.capture_step = 4;
    frames.frame(app);  // step 4, past its moment: the picture is asked for
    EXPECT_EQ(app.capture_step, 5);
    for (int i = 0; i < 3; ++i) frames.frame(app);  // step 5 is due, the picture is not there
    at_seconds(9 + app::SELF_TEST_SHOT_PATIENCE_S - 0.1);
    frames.frame(app);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(lines.empty());
    deliver_screenshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "capture : " + (home / "shot.png").string() + "\n");
    frames.frame(app);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "None\n");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(end_code, 0);
}

// A run without its picture has failed: the recording is still stopped and the line about it
// written, then a line says why and the process ends with code 1. No "capture : …" line without
// the file.
TEST_F(SelfTestScript, EndsWithAFailureWhenThePictureNeverComesOrIsNotSaved) {
    struct Case {
        const char* name;
        std::filesystem::path shot;  // under the home
        bool delivered;              // the window shell hands the picture over
        std::string why;
    };
    const Case cases[] = {
        {"the picture never comes", "shot.png", false,
         fmt::format("la capture d'écran n'est pas arrivée en {:.0f} s", app::SELF_TEST_SHOT_PATIENCE_S)},
        {"a format no image has", "shot.xyz", true,
         "capture d'écran non enregistrée (image " + (home / "shot.xyz").string() + " : format inconnu)"},
        {"a folder that does not exist", "nulle part/shot.png", true, "capture d'écran non enregistrée ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        ends = 0;
        end_code = -1;
        const auto shot = home / c.shot;
        start(shot);
        app.capture_step = 4;
        frames.frame(app);  // step 4 asks for the picture
        if (c.delivered) {
            deliver_screenshot();
        } else {
            (void)frames.context.take_screenshot_request();  // the shell never answers
            at_seconds(9 + app::SELF_TEST_SHOT_PATIENCE_S + 0.1);  // the last step waited as long as it would
        }
        frames.frame(app);
        frames.frame(app);  // nothing after the end
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(end_code, 1);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "None\n") << "the recording is dealt with as in a run that worked";
        EXPECT_TRUE(lines[1].starts_with("test automatique en échec : " + c.why)) << lines[1];
        EXPECT_TRUE(lines[1].ends_with("\n"));
        EXPECT_FALSE(std::filesystem::exists(shot));
    }
}

TEST_F(SelfTestScript, AStepWaitsForItsMoment) {
    at_seconds(0);  // nothing is due
    app.capture_step = 2;
    frames.frame(app);
    EXPECT_EQ(app.capture_step, 2);
    EXPECT_TRUE(lines.empty());
    at_seconds(4.1);
    frames.frame(app);
    EXPECT_EQ(app.capture_step, 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "pendant le fondu : morceau None, platine None, crossfader 0.25, A joue false, B joue false (Deux)\n");
}

TEST_F(SelfTestScript, StepOneWaitsForDeckAToPlay) {
    app.capture_step = 1;
    frames.frame(app);
    EXPECT_EQ(app.capture_step, 1) << "deck A is loaded but does not play";
    EXPECT_TRUE(only<Cmd::Seek>(drain(sent)).empty());
}

// Without a library, or without deck A playing, the script would wait for ever: it gives up with a
// line saying why and ends the process with code 1, at once when nothing can come, else after its
// patience; until then it waits.
TEST_F(SelfTestScript, GivesUpWithAFailureWhenTheLibraryOrDeckANeverComes) {
    struct Case {
        const char* name;
        std::uint8_t step;
        bool loading;       // a library loader runs
        bool empty_library; // a library is there, with no track
        bool deck_a_loaded;
        bool play_sent;     // deck A was sent a play that the engine never rendered
        float seconds;      // since the script started
        const char* why;    // nullptr: the script waits
    };
    const Case cases[] = {
        {"no library and none loading", 0, false, false, false, false, 0.5f,
         "aucune bibliothèque ne s'ouvre (introuvable)"},
        {"a library loading, within patience", 0, true, false, false, false, 29.0f, nullptr},
        {"a library loading for too long", 0, true, false, false, false, 31.0f,
         "la bibliothèque n'est pas arrivée en 30 s"},
        {"an empty library", 0, false, true, false, false, 1.5f, "la bibliothèque ne contient aucun morceau"},
        {"deck A not playing, within patience", 1, false, false, true, false, 29.0f, nullptr},
        {"deck A never plays", 1, false, false, true, false, 31.0f, "la platine A ne joue pas après 30 s"},
        {"deck A asked to play, never heard", 1, false, false, true, true, 31.0f, "la platine A ne joue pas après 30 s"},
        {"deck A never loads", 1, false, false, false, false, 31.0f, "la platine A ne joue pas après 30 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        ends = 0;
        end_code = -1;
        at_seconds(c.seconds);
        app.capture_step = c.step;
        app.status = "introuvable";
        app.library.reset();
        app.library_rx.reset();
        std::optional<platform::Sender<app::LibraryResult>> loader;
        if (c.loading) {
            auto [tx, rx] = platform::channel<app::LibraryResult>();
            loader.emplace(std::move(tx));
            app.library_rx.emplace(std::move(rx));
        }
        if (c.empty_library) app.library.emplace();
        app.filtered.clear();
        if (!c.deck_a_loaded) app.decks[0].loaded.reset();
        else if (!app.decks[0].loaded) app.decks[0].loaded = app_test::track(120.0);
        if (c.play_sent) app.send(engine::Cmd::Play{0, true});

        frames.frame(app);
        frames.frame(app);  // a script that gave up does nothing more
        if (!c.why) {
            EXPECT_EQ(ends, 0);
            EXPECT_EQ(app.capture_step, c.step);
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(end_code, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], fmt::format("test automatique interrompu : {}\n", c.why));
    }
}

}  // namespace
