#include "platform/midi/midi_ports.h"

#include <cctype>
#include <utility>

#include <jack/jack.h>
#include <unistd.h>
#include <rtmidi/RtMidi.h>

namespace platform {
namespace {

constexpr const char* NAME = "Quenzo";

// RtMidi reports errors through this once it is set, instead of throwing or printing.
void ignore_error(RtMidiError::Type, const std::string&, void*) {}

RtMidi::Api rtmidi_api(MidiApi api) {
    return api == MidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// A new RtMidi client of `api` named "Quenzo" that reports nothing; null when it cannot be made.
template <typename Client>
std::unique_ptr<Client> make_client(MidiApi api) noexcept {
    if (api == MidiApi::None) return nullptr;
    try {
        auto client = std::make_unique<Client>(rtmidi_api(api), NAME);
        if (client->getCurrentApi() != rtmidi_api(api)) return nullptr;
        client->setErrorCallback(&ignore_error, nullptr);
        return client;
    } catch (...) {
        return nullptr;
    }
}

// Whether the ALSA sequencer's device can be opened. Asked first, as RtMidi prints its failure on
// stderr before it throws.
bool alsa_sequencer_present() noexcept {
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// Whether a JACK server runs, asked without starting one and without RtMidi's warning on stderr.
bool jack_server_runs() noexcept {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(NAME, JackNoStartServer, &status);
    if (!client) return false;
    jack_client_close(client);
    return true;
}

// The client part of a JACK port name ("Quenzo-01" of "Quenzo-01:Quenzo") is one of the names
// JACK gives Quenzo's own clients: "Quenzo", or "Quenzo-" and digits when that name was taken.
bool ours_on_jack(std::string_view client) {
    if (!client.starts_with(NAME)) return false;
    client.remove_prefix(std::string_view(NAME).size());
    if (client.empty()) return true;
    if (client.front() != '-' || client.size() == 1) return false;
    for (char c : client.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

class RtInput final : public MidiInput {
public:
    RtInput(std::unique_ptr<RtMidiIn> client, std::unique_ptr<MidiCallback> callback)
        : callback_(std::move(callback)), client_(std::move(client)) {}
    ~RtInput() override {
        try {
            client_->closePort();
        } catch (...) {
        }
        client_.reset();  // its thread stops before the callback goes
    }

    // RtMidi's callback: one message per call.
    static void receive(double, std::vector<unsigned char>* message, void* data) {
        if (!message || !data) return;
        try {
            (*static_cast<MidiCallback*>(data))(std::span<const std::uint8_t>(message->data(), message->size()));
        } catch (...) {
            // Nothing may leave into RtMidi's thread.
        }
    }

private:
    std::unique_ptr<MidiCallback> callback_;
    std::unique_ptr<RtMidiIn> client_;
};

class RtOutput final : public MidiOutput {
public:
    explicit RtOutput(std::unique_ptr<RtMidiOut> client) : client_(std::move(client)) {}
    ~RtOutput() override {
        try {
            client_->closePort();
        } catch (...) {
        }
    }

    void send(std::span<const std::uint8_t> bytes) noexcept override {
        try {
            client_->sendMessage(bytes.data(), bytes.size());
        } catch (...) {
        }
    }

private:
    std::unique_ptr<RtMidiOut> client_;
};

class RtPorts final : public MidiPorts {
public:
    RtPorts(MidiApi api, std::unique_ptr<RtMidiIn> lister)
        : api_(api), direction_(Direction::Input), in_(std::move(lister)) {}
    RtPorts(MidiApi api, std::unique_ptr<RtMidiOut> lister)
        : api_(api), direction_(Direction::Output), out_(std::move(lister)) {}

    std::vector<MidiPort> list() noexcept override {
        try {
            RtMidi& lister = in_ ? static_cast<RtMidi&>(*in_) : static_cast<RtMidi&>(*out_);
            std::vector<std::string> system_names(lister.getPortCount());
            for (unsigned index = 0; index < system_names.size(); ++index) {
                system_names[index] = system_name(lister, index);
            }
            return midi_ports_shown(api_, system_names);
        } catch (...) {
            return {};
        }
    }

    std::unique_ptr<MidiInput> connect_input(const MidiPort& port, MidiCallback callback) noexcept override {
        if (direction_ != Direction::Input) return nullptr;
        try {
            // RtMidi's thread reaches the callback through plain fields: built before the client
            // starts that thread, it is whole by the first message.
            auto owned = std::make_unique<MidiCallback>(std::move(callback));
            auto client = make_client<RtMidiIn>(api_);
            if (!client || !still_listed(*client, port)) return nullptr;
            // Every message reaches the callback, system messages included.
            client->ignoreTypes(false, false, false);
            client->setCallback(&RtInput::receive, owned.get());
            client->openPort(port.index, NAME);
            if (!client->isPortOpen()) return nullptr;
            return std::make_unique<RtInput>(std::move(client), std::move(owned));
        } catch (...) {
            return nullptr;
        }
    }

    std::unique_ptr<MidiOutput> connect_output(const MidiPort& port) noexcept override {
        if (direction_ != Direction::Output) return nullptr;
        try {
            auto client = make_client<RtMidiOut>(api_);
            if (!client || !still_listed(*client, port)) return nullptr;
            client->openPort(port.index, NAME);
            if (!client->isPortOpen()) return nullptr;
            return std::make_unique<RtOutput>(std::move(client));
        } catch (...) {
            return nullptr;
        }
    }

private:
    // Unreadable: the empty text.
    static std::string system_name(RtMidi& client, unsigned index) {
        try {
            return client.getPortName(index);
        } catch (...) {
            return {};
        }
    }

    std::optional<std::string> shown_name(RtMidi& client, unsigned index) const {
        return midi_port_name(api_, system_name(client, index));
    }

    // Ports come and go: the index listed must still name the same port for the new client.
    bool still_listed(RtMidi& client, const MidiPort& port) const {
        if (port.index >= client.getPortCount()) return false;
        const auto name = shown_name(client, port.index);
        return name && *name == port.name;
    }

    MidiApi api_;
    Direction direction_;
    std::unique_ptr<RtMidiIn> in_;    // the listing client of an input list
    std::unique_ptr<RtMidiOut> out_;  // that of an output list
};

}  // namespace

MidiApi midi_api() noexcept {
    if (alsa_sequencer_present() && make_client<RtMidiIn>(MidiApi::Alsa)) return MidiApi::Alsa;
    if (jack_server_runs()) return MidiApi::Jack;
    return MidiApi::None;
}

std::unique_ptr<MidiPorts> MidiPorts::open(MidiApi api, Direction direction) noexcept {
    if (api == MidiApi::None) return nullptr;
    // RtMidi would complain on stderr for want of a server or a device.
    if (api == MidiApi::Jack && !jack_server_runs()) return nullptr;
    if (api == MidiApi::Alsa && !alsa_sequencer_present()) return nullptr;
    try {
        if (direction == Direction::Input) {
            auto lister = make_client<RtMidiIn>(api);
            if (lister) return std::make_unique<RtPorts>(api, std::move(lister));
        } else {
            auto lister = make_client<RtMidiOut>(api);
            if (lister) return std::make_unique<RtPorts>(api, std::move(lister));
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

std::optional<std::string> midi_port_name(MidiApi api, std::string_view system_name) {
    if (api == MidiApi::Jack) {
        const auto colon = system_name.find(':');
        if (colon == std::string_view::npos) return std::string(system_name);
        const std::string_view client = system_name.substr(0, colon);
        const std::string_view port = system_name.substr(colon + 1);
        if (ours_on_jack(client)) return std::nullopt;
        // The bridge to the ALSA sequencer names its ports "ALSA client [id] (capture): port".
        if (client == "a2j" && port.starts_with("Midi Through [")) return std::nullopt;
        return std::string(port);
    }
    // ALSA: "client:port client-id:port-id".
    if (system_name.starts_with("Quenzo:")) return std::nullopt;
    if (system_name.starts_with("Midi Through:")) return std::nullopt;
    return std::string(system_name);
}

std::vector<MidiPort> midi_ports_shown(MidiApi api, std::span<const std::string> system_names) {
    std::vector<MidiPort> ports;
    for (unsigned index = 0; index < system_names.size(); ++index) {
        if (auto name = midi_port_name(api, system_names[index])) ports.push_back({index, std::move(*name)});
    }
    return ports;
}

}  // namespace platform
