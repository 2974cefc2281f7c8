// Real MIDI ports on the virtual JACK server of scripts/virtual-sound: a test controller, with an
// output and an input port of the same name, is found and connected by Midi::open; its messages
// reach the frame's MIDI steps, learning binds its controls, and the decks light its lamps. A
// controller plugged in after the start is found by the MIDI window's "Actualiser".

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include "app/midi_steps.h"
#include "app/app_fixture.h"
#include "config/temp_home.h"
#include "midi/midi.h"
#include "support/fake_audio_host.h"
#include "support/jack_probe.h"
#include "support/temp_dir.h"
#include "theme/palette.h"
#include "ui/midi_window.h"
#include "ui/sound_window_driver.h"

namespace {

using midi::Action;
using namespace std::chrono_literals;

constexpr const char* PORT = "Platine test";

// A controller on JACK: what it sends reaches its output port, what reaches its input is kept.
class TestController {
public:
    TestController() : out_(RtMidi::UNIX_JACK, "quenzo-test-ctl"), in_(RtMidi::UNIX_JACK, "quenzo-test-ctl") {
        out_.openVirtualPort(PORT);
        in_.ignoreTypes(false, false, false);
        in_.setCallback(&TestController::received, this);
        in_.openVirtualPort(PORT);
    }

    void send(std::vector<unsigned char> bytes) { out_.sendMessage(&bytes); }

    // The messages received so far.
    std::vector<std::vector<unsigned char>> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    static void received(double, std::vector<unsigned char>* message, void* self) {
        auto* controller = static_cast<TestController*>(self);
        std::lock_guard lock(controller->mutex_);
        controller->received_.push_back(*message);
    }

    // What the callback uses is built before the clients and outlives them: RtMidi starts its JACK
    // thread when `in_` is built and ends it only when `in_` is destroyed.
    std::mutex mutex_;
    std::vector<std::vector<unsigned char>> received_;
    RtMidiOut out_;
    RtMidiIn in_;
};

// Repeats `step` until `done` holds, for at most twenty seconds.
bool within_seconds(const std::function<void()>& step, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class MidiOnJack : public testing::Test {
protected:
    void SetUp() override {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        if (platform::MidiPorts::open(platform::MidiApi::Jack, platform::MidiPorts::Direction::Input) == nullptr) {
            if (support::jack_required()) FAIL() << "no JACK server";
            GTEST_SKIP() << "no JACK server (run scripts/test)";
        }
        controller = std::make_unique<TestController>();
    }

    support::SoundTestLock lock;
    std::unique_ptr<TestController> controller;
};

TEST_F(MidiOnJack, OpenConnectsTheControllerAndItsNotesReachThePoll) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
        EXPECT_EQ(platform::midi_api(), platform::MidiApi::Jack) << "JACK serves when ALSA cannot";
    }
    auto signal = std::make_shared<platform::RepaintSignal>();
    midi::Midi midi = midi::Midi::open(platform::Repainter(signal), std::nullopt, platform::MidiApi::Jack);
    ASSERT_EQ(midi.port_names, std::vector<std::string>{PORT});
    EXPECT_EQ(midi.inputs.size(), 1u);
    EXPECT_EQ(midi.outputs.size(), 1u) << "the output named like the input";

    controller->send({0x91, 60, 100});
    ASSERT_TRUE(within_seconds([&] { midi.poll(); }, [&] { return midi.last_message.has_value(); }));
    EXPECT_EQ(midi.last_message, "Note 60 · canal 2 · valeur 100");
    EXPECT_TRUE(signal->pending.load()) << "the callback asks for a frame";
}

TEST_F(MidiOnJack, ALearnedControlMovesTheCrossfaderAndPlayLightsItsLamp) {
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    app.midi = midi::Midi::open(context.repainter(), std::nullopt, platform::MidiApi::Jack);
    ASSERT_FALSE(app.midi.port_names.empty());

    app.midi.learn = Action::Crossfader;
    controller->send({0xB0, 7, 10});
    ASSERT_TRUE(within_seconds([&] { app::midi_input(app, context); }, [&] { return !app.midi.learn; }));
    EXPECT_EQ(app.midi.binding(Action::Crossfader), (midi::Binding{midi::Binding::CONTROL, 0, 7, false}));
    EXPECT_EQ(app.crossfader, 0.0f) << "the learned message acts on nothing";

    controller->send({0xB0, 7, 127});
    ASSERT_TRUE(within_seconds([&] { app::midi_input(app, context); }, [&] { return app.crossfader == 1.0f; }));
    const auto moves = app_test::only<engine::Cmd::Crossfader>(app_test::drain(spy.sent));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].position, 1.0f);

    app.midi.learn = Action(Action::Play, 0);
    controller->send({0x90, 11, 127});
    ASSERT_TRUE(within_seconds([&] { app::midi_input(app, context); }, [&] { return !app.midi.learn; }));
    app::controller_leds(app);  // deck A stopped: its lamp goes off
    app_test::set_playing(*app.engine, 0, true);
    app::controller_leds(app);
    const std::vector<unsigned char> lit = {0x90, 11, 127};
    ASSERT_TRUE(within_seconds([] {}, [&] {
        const auto received = controller->received();
        return !received.empty() && received.back() == lit;
    }));
    const auto received = controller->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::vector<unsigned char>{0x90, 11, 0}));
}

TEST_F(MidiOnJack, ActualiserConnectsAControllerPluggedInAfterTheStart) {
    if (platform::midi_api() != platform::MidiApi::Jack) {
        GTEST_SKIP() << "Quenzo reaches controllers through the ALSA sequencer here, the test controller is on JACK";
    }
    controller.reset();  // not plugged in yet

    // A settings folder of the test's own, holding the bindings saved by an earlier session.
    test_support::TempDir home;
    testing_support::SavedEnv saved_home{"HOME"};
    testing_support::SavedEnv saved_xdg{"XDG_CONFIG_HOME"};
    testing_support::SavedEnv saved_capture{"QUENZO_CAPTURE"};
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    ::unsetenv("QUENZO_CAPTURE");
    const std::string bindings = "Crossfader\t176\t0\t7\t0\nPlay(0)\t144\t0\t11\t0\n";
    const auto map_file = midi::midi_file();
    ASSERT_TRUE(map_file);
    std::filesystem::create_directories(map_file->parent_path());
    std::ofstream(*map_file) << bindings;

    app_test::Frames frames;
    fake::FakeHost no_device;
    auto app = app::App::create(frames.context, no_device, std::nullopt);
    auto spy = app_test::spy_engine();
    app->engine = std::move(spy.engine);
    ASSERT_TRUE(app->midi.port_names.empty());
    ASSERT_EQ(midi::map_text(app->midi.map), bindings);

    using Window = ui_test::SoundWindowDriver;
    Window window{[&] { frames.frame(*app); }};
    const auto shown = [](std::string_view text) { return Window::find(text, app::MIDI_WINDOW); };
    app->midi_window_open = true;
    window.frame();
    window.frame();
    const auto none = shown("Aucun contrôleur MIDI branché.");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->colour, theme::HOT);

    // Plugged in now: until "Actualiser" nothing of it reaches Quenzo.
    controller = std::make_unique<TestController>();
    controller->send({0xB0, 7, 127});
    const auto end = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < end) {
        window.frame();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(app->midi.last_message);
    EXPECT_EQ(app->crossfader, 0.0f);
    EXPECT_TRUE(shown("Aucun contrôleur MIDI branché."));

    const auto button = shown("Actualiser");
    ASSERT_TRUE(button);
    window.click(button->bounds.GetCenter());
    const auto line = shown(std::string("Branché : ") + PORT);
    ASSERT_TRUE(line) << "the window lists the controller";
    EXPECT_EQ(line->colour, theme::TEXT);
    EXPECT_FALSE(shown("Aucun contrôleur MIDI branché."));
    EXPECT_EQ(app->midi.port_names, std::vector<std::string>{PORT});
    EXPECT_EQ(app->midi.inputs.size(), 1u);
    EXPECT_EQ(app->midi.outputs.size(), 1u) << "its lamps' port, named like its input";
    EXPECT_EQ(midi::map_text(app->midi.map), bindings) << "the bindings are kept";
    EXPECT_TRUE(app->midi_window_open);

    // Its fader, bound before it was plugged in, moves the crossfader.
    controller->send({0xB0, 7, 127});
    ASSERT_TRUE(within_seconds([&] { window.frame(); }, [&] { return app->crossfader == 1.0f; }));
    const auto moves = app_test::only<engine::Cmd::Crossfader>(app_test::drain(spy.sent));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].position, 1.0f);
    window.frame();
    EXPECT_TRUE(shown("Reçu : CC 7 · canal 1 · valeur 127"));

    // The lamp of deck A's play button: out while it is stopped, lit once it plays.
    app_test::set_playing(*app->engine, 0, true);
    const std::vector<unsigned char> lit = {0x90, 11, 127};
    ASSERT_TRUE(within_seconds([&] { window.frame(); }, [&] {
        const auto received = controller->received();
        return !received.empty() && received.back() == lit;
    }));
    EXPECT_EQ(controller->received(), (std::vector<std::vector<unsigned char>>{{0x90, 11, 0}, lit}));
}

}  // namespace
