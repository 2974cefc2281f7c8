// Real MIDI ports on the virtual JACK server of scripts/virtual-sound: a test controller, with an
// output and an input port of the same name, is found and connected by Midi::open; its messages
// reach the frame's MIDI steps, learning binds its controls, and the decks light its lamps.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include "app/midi_steps.h"
#include "app/app_fixture.h"
#include "midi/midi.h"
#include "support/jack_probe.h"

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

    RtMidiOut out_;
    RtMidiIn in_;
    std::mutex mutex_;
    std::vector<std::vector<unsigned char>> received_;
};

// Repeats `step` until `done` holds, for at most five seconds.
bool within_seconds(const std::function<void()>& step, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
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

}  // namespace
