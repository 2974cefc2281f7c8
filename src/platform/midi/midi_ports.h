#pragma once
// MIDI ports over RtMidi: listing the ports of each direction with their names, connecting an
// input with a callback, connecting an output and sending bytes. Controllers are reached through
// the ALSA sequencer; where it cannot be opened (no /dev/snd/seq), through a JACK server already
// running (never started here); with neither there are simply no ports. Every client and every
// port of ours is named "Quenzo".
//
// Nothing here reports an error or throws: a client that cannot be created lists no port, a port
// that cannot be connected gives no connection, a failed send is dropped.
//
// Port names are RtMidi's, except on JACK, where the client part ("client:") is left out: JACK
// gives every port a name of its own, so the output and the input of one controller can only
// share their short name. Ports of Quenzo's own clients are never listed, and neither is the
// kernel's "Midi Through" port, on ALSA or through JACK's bridge to it: it is no controller (it
// only hands back what is sent to it), so it must not count as one connected, nor echo the lamps
// back in.
//
// Main thread, except the input callbacks, which run on the MIDI system's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class MidiApi : std::uint8_t { None, Alsa, Jack };

// The system that reaches controllers now: ALSA when its sequencer opens, else JACK when a server
// runs, else None.
MidiApi midi_api() noexcept;

// One port as listed: RtMidi's index and the name shown (empty when it could not be read).
struct MidiPort {
    unsigned index = 0;
    std::string name;
};

// Receives the bytes of one message, on the MIDI system's thread. Must not block.
using MidiCallback = std::function<void(std::span<const std::uint8_t>)>;

// An open input connection; its callback is called until it is destroyed.
class MidiInput {
public:
    virtual ~MidiInput() = default;
};

// An open output connection.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // Sends one message; a failure is dropped.
    virtual void send(std::span<const std::uint8_t> bytes) noexcept = 0;
};

// A listing client of one direction on one system.
class MidiPorts {
public:
    enum class Direction : std::uint8_t { Input, Output };

    // Absent when no client can be created there (always for MidiApi::None).
    static std::unique_ptr<MidiPorts> open(MidiApi api, Direction direction) noexcept;
    virtual ~MidiPorts() = default;

    // The ports in the system's order.
    [[nodiscard]] virtual std::vector<MidiPort> list() noexcept = 0;
    // Connects `port` through a new client; `callback` gets its messages (inputs only).
    // Return: the connection, or null when it failed or the port is no longer the one listed.
    virtual std::unique_ptr<MidiInput> connect_input(const MidiPort& port, MidiCallback callback) noexcept = 0;
    virtual std::unique_ptr<MidiOutput> connect_output(const MidiPort& port) noexcept = 0;
};

// The name shown for a port that `api` lists under `system_name`, in either direction; absent
// when the port is one of ours or the kernel's loop-back.
std::optional<std::string> midi_port_name(MidiApi api, std::string_view system_name);

// The ports listed from `system_names`, the names `api` gives its ports in its own order: each
// keeps its index in that order, and those midi_port_name leaves out are not listed.
std::vector<MidiPort> midi_ports_shown(MidiApi api, std::span<const std::string> system_names);

}  // namespace platform
