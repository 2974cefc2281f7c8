/*
 * Checks how the Q and P play keys become Play commands to the engine, and when they must not. The
 * fixture moves a spy engine into the App, loads 120 and 125 BPM tracks on decks A and B, runs one
 * frame and drains what it sent, so each test sees only the commands of its own frames. The two
 * flags of frames.frame press Q and P in that frame, and an optional callable adds widgets to it.
 */
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "app_fixture.h"

namespace {

using app_test::drain;
using app_test::only;
using engine::Cmd;

class PlayKeys : public testing::Test {
protected:
    void SetUp() override {
        // The spy keeps its sent queue after its engine is moved into the App, so the tests read
        // the App's commands through spy.sent.
        app.engine = std::move(spy.engine);
        app.decks[0].loaded = app_test::track(120.0);
        app.decks[1].loaded = app_test::track(125.0);
        frames.frame(app);  // the first frame's beat lengths
        // Drops the first frame's commands so that no test counts them as its own.
        drain(spy.sent);
    }

    app_test::Frames frames;
    app::App app;
    app_test::SpyEngine spy = app_test::spy_engine();
};

TEST_F(PlayKeys, QAndPInOneFrameToggleBothDecksAFirst) {
    // B playing and A stopped, so one frame toggles the two decks in opposite directions.
    app_test::set_playing(*app.engine, 1, true);
    frames.frame(app, true, true);
    // Only Play commands are kept, in the order sent: A's before B's.
    const auto plays = only<Cmd::Play>(drain(spy.sent));
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].deck, 0u);
    EXPECT_TRUE(plays[0].playing);
    EXPECT_EQ(plays[1].deck, 1u);
    EXPECT_FALSE(plays[1].playing) << "P pauses the playing deck B";
}

TEST_F(PlayKeys, EmptyDeckIgnoresItsKey) {
    // Deck B is empty and only P is pressed, so no Play may go out at all.
    app.decks[1].loaded.reset();
    frames.frame(app, false, true);
    EXPECT_TRUE(only<Cmd::Play>(drain(spy.sent)).empty());
}

TEST_F(PlayKeys, SyncDeckMatchesTempoAndPhaseBeforePlaying) {
    app.decks[0].sync = true;
    app_test::set_playing(*app.engine, 1, true);
    app_test::set_position(*app.engine, 1, 0.25 * 44100);  // B 0.25 s in; its beat is 0.48 s
    app.crossfader = 0.0f;  // A is louder: the SYNC follow leaves it alone
    frames.frame(app, true, false);
    const auto sent = drain(spy.sent);
    // The order matters: tempo first, then the seek computed at the new tempo, then Play. For
    // example, B's beat is 60/125 = 0.48 s and B is 0.25 s in, a phase of about 0.521; A's beat at
    // rate 125/120 spans 0.5 s of its own track, so the seek is about 0.521 × 0.5 × 44100 ≈ 11484
    // frames.
    ASSERT_GE(sent.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<Cmd::Rate>(sent[0].kind));
    ASSERT_TRUE(std::holds_alternative<Cmd::Seek>(sent[1].kind));
    ASSERT_TRUE(std::holds_alternative<Cmd::Play>(sent[2].kind));
    EXPECT_NEAR(std::get<Cmd::Rate>(sent[0].kind).rate, 125.0 / 120.0, 1e-12);
    // A at 0 s: B's phase is 0.25 / 0.48 of a beat; A's beat at its new speed is 0.5 s of track.
    EXPECT_NEAR(std::get<Cmd::Seek>(sent[1].kind).pos, (0.25 / 0.48) * 0.5 * 44100, 1e-6);
    EXPECT_TRUE(std::get<Cmd::Play>(sent[2].kind).playing);
}

TEST_F(PlayKeys, TypingInATextFieldDoesNotPlay) {
    int frame = 0;
    const auto field = [&] {
        ImGui::SetNextWindowPos(ImVec2(400, 400));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("champ");
        // Focus is requested in the first two of the four frames, so by the last one ImGui has
        // given the field the keyboard and reports WantTextInput.
        if (frame++ < 2) ImGui::SetKeyboardFocusHere();
        char buffer[32] = {};
        ImGui::InputText("##recherche", buffer, sizeof buffer);
        ImGui::End();
    };
    for (int i = 0; i < 4; ++i) frames.frame(app, false, false, field);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field did not take the keyboard";
    // Q and P are pressed while the field holds the keyboard.
    frames.frame(app, true, true, field);
    EXPECT_TRUE(only<Cmd::Play>(drain(spy.sent)).empty());
}

}  // namespace
