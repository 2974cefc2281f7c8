// MIDI ports: the names shown, the ports left out, and a machine with no MIDI system at all.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include "config/temp_home.h"
#include "midi/midi.h"
#include "platform/midi/midi_ports.h"

namespace platform {
namespace {

using Direction = MidiPorts::Direction;

TEST(MidiPortName, JackShowsThePortWithoutItsClientAndAlsaAsListed) {
    struct Case {
        MidiApi api;
        Direction direction;
        const char* system_name;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {MidiApi::Jack, Direction::Input, "ctl:Platine", "Platine"},
        {MidiApi::Jack, Direction::Output, "ctl-01:Platine", "Platine"},
        {MidiApi::Jack, Direction::Input, "a2j:nanoKONTROL2 [24] (capture): nanoKONTROL2 MIDI 1",
         "nanoKONTROL2 [24] (capture): nanoKONTROL2 MIDI 1"},
        {MidiApi::Jack, Direction::Input, "", ""},                 // unreadable: the empty text
        {MidiApi::Jack, Direction::Input, "Quenzo:Quenzo", std::nullopt},   // ours
        {MidiApi::Jack, Direction::Output, "Quenzo-03:Quenzo", std::nullopt},
        {MidiApi::Jack, Direction::Input, "Quenzo-x:Quenzo", "Quenzo"},     // someone else's
        {MidiApi::Jack, Direction::Input, "QuenzoBis:out", "out"},
        {MidiApi::Alsa, Direction::Input, "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"},
        {MidiApi::Alsa, Direction::Output, "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"},
        {MidiApi::Alsa, Direction::Input, "Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0 14:0"},
        {MidiApi::Alsa, Direction::Output, "Midi Through:Midi Through Port-0 14:0", std::nullopt},  // would echo lamps
        {MidiApi::Alsa, Direction::Input, "Quenzo:Quenzo 130:0", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(midi_port_name(c.api, c.direction, c.system_name), c.shown) << c.system_name;
    }
}

// No JACK server under this name, and no ALSA sequencer device on this machine.
TEST(MidiPorts, WithoutSequencerOrJackServerThereAreSimplyNoPorts) {
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    testing_support::SavedEnv server("JACK_DEFAULT_SERVER");
    testing_support::SavedEnv no_start("JACK_NO_START_SERVER");
    ::setenv("JACK_DEFAULT_SERVER", ("quenzo-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});

    EXPECT_EQ(midi_api(), MidiApi::None);
    for (MidiApi api : {MidiApi::None, MidiApi::Alsa, MidiApi::Jack}) {
        for (Direction direction : {Direction::Input, Direction::Output}) {
            EXPECT_EQ(MidiPorts::open(api, direction), nullptr);
        }
    }
    std::optional<midi::Midi> midi;
    EXPECT_NO_THROW(midi.emplace(midi::Midi::open(Repainter(), std::nullopt)));
    ASSERT_TRUE(midi);
    EXPECT_TRUE(midi->port_names.empty());
    EXPECT_TRUE(midi->inputs.empty());
    EXPECT_TRUE(midi->outputs.empty());
    EXPECT_TRUE(midi->poll().empty());
}

}  // namespace
}  // namespace platform
