/*
 * Checks the one-row status line. Each parameter case prepares a PanelRig's App with or without an
 * engine or a start error, an optional recording with its count of lost samples, and an optional
 * recorder message. It then draws app::status_line over a 1584-wide area. Every expected text must
 * appear in its colour on the help text's row, unwanted texts must be absent, and the help must
 * end near the line's right end. A separate test covers a recording whose rescue failed: the
 * warning joins the recording text until it is cleared.
 */
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "theme/palette.h"
#include "ui/panel_rig.h"

namespace {

// One scenario: what the App holds and what the line must and must not show.
struct StatusCase {
    const char* name;
    bool engine;
    std::optional<std::string> engine_error;
    std::optional<std::uint64_t> recording;  // present: a recording runs, with this many lost samples
    std::optional<app::RecMessage> message;
    std::vector<std::pair<std::string, ImU32>> texts;  // expected, with their colours
    // Texts that must not be drawn anywhere in the frame.
    std::vector<std::string> absent;
};

class StatusLine : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, SaysWhatTheOutputAndTheRecorderDo) {
    const StatusCase& c = GetParam();
    ui_test::PanelRig rig;
    // The engine's status string, shown after "Sortie : " when an engine runs.
    rig.spy.engine.status = "system 1-2 · 44100 Hz";
    if (c.engine) rig.with_engine();
    rig.app.engine_error = c.engine_error;
    if (c.recording) {
        rig.app.recording.emplace();
        // Only this path's file name appears in the recording text, as FILE_NAME shows.
        rig.app.recording->path = "/musique/Quenzo/Quenzo 2024-05-01 22h10m00.wav";
        // Shared counter of lost samples: 12 appends "· 12 échantillons perdus", while 0 adds
        // nothing.
        rig.app.recording->dropped = std::make_shared<std::atomic<std::uint64_t>>(*c.recording);
    }
    rig.app.rec_message = c.message;
    rig.draw(1584,
             [&] { app::status_line(rig.app.engine, rig.app.engine_error, rig.app.recording, rig.app.rec_message); });
    rig.frame();

    std::vector<std::pair<std::string, ImU32>> expected = c.texts;
    // The WEAK help text is expected in every case and gives the reference row.
    expected.emplace_back(app::STATUS_HELP, theme::WEAK);
    for (const auto& [text, colour] : expected) {
        const auto drawn = rig.find(text);
        ASSERT_TRUE(drawn) << text;
        EXPECT_EQ(drawn->colour, colour) << text;
        // Within 2 px of the help's vertical centre, so every text shares one row.
        EXPECT_NEAR(drawn->bounds.GetCenter().y, rig.text(app::STATUS_HELP).bounds.GetCenter().y, 2) << "one row";
    }
    for (const auto& text : c.absent) EXPECT_FALSE(rig.shows(text)) << text;
    // The help ends at the right end of the line.
    EXPECT_NEAR(rig.text(app::STATUS_HELP).bounds.Max.x, 1600 - 8, 2);
}

// The recording text: a dot, the label and the file name without its folders.
const char* const FILE_NAME = "●  Enregistrement : Quenzo 2024-05-01 22h10m00.wav";

// Each case's name becomes its test name. A running recording hides the last message, and a
// message with a file gets an Afficher button while one without gets none. With neither engine nor
// error, nothing about the output is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    testing::Values(
        StatusCase{"engine", true, {}, {}, {}, {{"Sortie : system 1-2 · 44100 Hz", theme::WEAK}}, {"Pas de son"}},
        StatusCase{"start_error", false, "aucune sortie", {}, {}, {{"Pas de son : aucune sortie", theme::WEAK}}, {}},
        StatusCase{"neither", false, {}, {}, {}, {}, {"Sortie", "Pas de son"}},
        StatusCase{"recording", true, {}, 0, {}, {{FILE_NAME, theme::HOT}}, {"perdus"}},
        StatusCase{"recording_with_losses",
                   true,
                   {},
                   12,
                   {},
                   {{std::string(FILE_NAME) + " · 12 échantillons perdus", theme::HOT}},
                   {}},
        StatusCase{"message_with_file",
                   true,
                   {},
                   {},
                   app::RecMessage{"Enregistré : mix.wav", "/tmp/mix.wav"},
                   {{"Enregistré : mix.wav", theme::TEXT}, {"Afficher", theme::TEXT}},
                   {}},
        StatusCase{"message_without_file",
                   true,
                   {},
                   {},
                   app::RecMessage{"fichier : disque plein", std::nullopt},
                   {{"fichier : disque plein", theme::TEXT}},
                   {"Afficher"}},
        StatusCase{"recording_hides_the_last_message",
                   true,
                   {},
                   0,
                   app::RecMessage{"Enregistré : mix.wav", {}},
                   {{FILE_NAME, theme::HOT}},
                   {"Enregistré : mix.wav"}}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST(StatusLineRecording, SaysWhileRecordingThatTheMixCouldNotBeBroughtBack) {
    ui_test::PanelRig rig;
    rig.with_engine();
    rig.app.recording.emplace();
    rig.app.recording->path = "/musique/Quenzo/Quenzo 2024-05-01 22h10m00.wav";
    rig.app.recording->dropped = std::make_shared<std::atomic<std::uint64_t>>(3);
    // The rescue's failure text is appended after the lost samples, in the same HOT text.
    rig.app.recording->rescue = std::make_shared<recorder::RescueStatus>();
    rig.app.recording->rescue->fail("non sauvegardé, dossier disparu (disque plein)");
    rig.draw(1584,
             [&] { app::status_line(rig.app.engine, rig.app.engine_error, rig.app.recording, rig.app.rec_message); });
    rig.frame();
    const auto drawn =
        rig.find(std::string(FILE_NAME) + " · 3 échantillons perdus · non sauvegardé, dossier disparu (disque plein)");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->colour, theme::HOT);

    // Brought back at the next attempt: the warning goes.
    rig.app.recording->rescue->clear();
    rig.frame();
    EXPECT_TRUE(rig.find(std::string(FILE_NAME) + " · 3 échantillons perdus"));
}

}  // namespace
