// MIDI ports: the names shown, the ports left out, and a machine with no MIDI system at all.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
        const char* system_name;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {MidiApi::Jack, "ctl:Platine", "Platine"},
        {MidiApi::Jack, "ctl-01:Platine", "Platine"},
        {MidiApi::Jack, "a2j:nanoKONTROL2 [24] (capture): nanoKONTROL2 MIDI 1",
         "nanoKONTROL2 [24] (capture): nanoKONTROL2 MIDI 1"},
        // The kernel's loop-back as JACK's bridge to the ALSA sequencer shows it.
        {MidiApi::Jack, "a2j:Midi Through [14] (capture): Midi Through Port-0", std::nullopt},
        {MidiApi::Jack, "a2j:Midi Through [14] (playback): Midi Through Port-0", std::nullopt},
        {MidiApi::Jack, "a2j:USB Midi Through [24] (capture): Port 1",
         "USB Midi Through [24] (capture): Port 1"},
        {MidiApi::Jack, "", ""},                 // unreadable: the empty text
        {MidiApi::Jack, "Quenzo:Quenzo", std::nullopt},   // ours
        {MidiApi::Jack, "Quenzo-03:Quenzo", std::nullopt},
        {MidiApi::Jack, "Quenzo-x:Quenzo", "Quenzo"},     // someone else's
        {MidiApi::Jack, "QuenzoBis:out", "out"},
        {MidiApi::Alsa, "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"},
        // The kernel's loop-back is no controller; as an output it would echo the lamps.
        {MidiApi::Alsa, "Midi Through:Midi Through Port-0 14:0", std::nullopt},
        {MidiApi::Alsa, "Midi Through:Midi Through Port-3 14:3", std::nullopt},
        {MidiApi::Alsa, "Quenzo:Quenzo 130:0", std::nullopt},
        {MidiApi::Alsa, "Quenzo:Quenzo 129:0", std::nullopt},
        {MidiApi::Alsa, "USB Midi Through:Port 1 24:0", "USB Midi Through:Port 1 24:0"},
        {MidiApi::Alsa, "QuenzoBis:out 25:0", "QuenzoBis:out 25:0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(midi_port_name(c.api, c.system_name), c.shown) << c.system_name;
    }
}

// What each list of ports, named as the ALSA sequencer names them in its own order, leaves listed:
// the controllers only, each at its own index in the system's list.
TEST(MidiPortName, AnAlsaPortListKeepsOnlyTheControllersAtTheirOwnIndices) {
    const std::string through = "Midi Through:Midi Through Port-0 14:0";
    const std::string ours_out = "Quenzo:Quenzo 128:0";  // the port an output connection of ours makes
    const std::string ours_in = "Quenzo:Quenzo 129:0";   // that of an input connection
    const std::string nano = "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0";
    const std::string mixtrack = "Mixtrack Pro 3:Mixtrack Pro 3 MIDI 1 28:0";
    struct Case {
        const char* name;
        std::vector<std::string> system_names;
        std::vector<std::pair<unsigned, std::string>> listed;
    };
    const Case cases[] = {
        {"nothing plugged in: no controller", {through}, {}},
        {"nothing plugged in, Quenzo running", {through, ours_out}, {}},
        {"the same, outputs", {through, ours_in}, {}},
        {"one controller after the loop-back", {through, nano}, {{1, nano}}},
        {"two controllers around our own ports", {through, nano, ours_out, mixtrack},
         {{1, nano}, {3, mixtrack}}},
        {"outputs of the same", {through, ours_in, nano, mixtrack}, {{2, nano}, {3, mixtrack}}},
        {"an unreadable name stays, as the empty text", {through, ""}, {{1, ""}}},
        {"no port at all", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<unsigned, std::string>> listed;
        for (const MidiPort& port : midi_ports_shown(MidiApi::Alsa, c.system_names)) {
            listed.emplace_back(port.index, port.name);
        }
        EXPECT_EQ(listed, c.listed);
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
