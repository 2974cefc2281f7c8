#pragma once
// A Midi with no MIDI system behind it: messages are queued by the test as an input callback would,
// and what goes out to the controllers is recorded.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "midi/midi.h"

namespace test {

// An output connection that keeps every message sent to it.
class RecordingOutput final : public platform::MidiOutput {
public:
    explicit RecordingOutput(std::shared_ptr<std::vector<midi::Bytes>> sent) : sent_(std::move(sent)) {}
    void send(std::span<const std::uint8_t> bytes) noexcept override { sent_->emplace_back(bytes.begin(), bytes.end()); }

private:
    std::shared_ptr<std::vector<midi::Bytes>> sent_;
};

struct FakeController {
    midi::Midi midi;
    platform::Sender<midi::Bytes> tx;
    std::shared_ptr<std::vector<midi::Bytes>> sent = std::make_shared<std::vector<midi::Bytes>>();

    // `connected`: an input port and a matching output are present.
    explicit FakeController(bool connected = true) {
        auto [sender, receiver] = platform::channel<midi::Bytes>();
        tx = std::move(sender);
        midi.incoming = std::move(receiver);
        if (connected) {
            midi.port_names.push_back("Contrôleur test");
            midi.outputs.push_back(std::make_unique<RecordingOutput>(sent));
        }
    }

    void receive(std::initializer_list<std::uint8_t> bytes) { (void)tx.send(midi::Bytes(bytes)); }
    void bind(const midi::Action& action, midi::Binding binding) { midi.map.push_back({action, binding}); }
};

}  // namespace test
