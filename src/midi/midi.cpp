/*
 * Implements Midi. open() connects the ports and reads midi.tsv once. poll() drains the channel
 * that the input callbacks fill, and either learns a binding or turns each message into (action,
 * value) pairs through convert(). led() sends lamp states back to the outputs. Every map change,
 * whether learned, forgotten or set whole, goes through save(), which hands a MapSave to a
 * LatestWriter made on first use; on the writer's thread, MapSave::applied_to replays the changes
 * on the file's current text.
 */
#include "midi/midi.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "config/file_io.h"
#include "config/settings.h"
#include "midi/message.h"
#include "platform/text/utf8.h"

namespace midi {
namespace fs = std::filesystem;

namespace {

// An encoder that sends values around 64 for its first step is centred on 64.
constexpr std::uint16_t CENTRED_LOW = 58;
// The range is 58..70 inclusive: a first step of 65 marks a centred encoder, while a first step of
// 1 or 127, as a two's-complement encoder sends, does not.
constexpr std::uint16_t CENTRED_HIGH = 70;

// Return: the map the file holds (empty when it is missing), or absent when the file is there but
// cannot be read as a map (no read right, an I/O error, bytes this program never writes).
std::optional<Map> read_map(const fs::path& file) {
    auto text = config::read_file(file);
    if (!text) {
        // Only a missing file counts as an empty map; any other read error keeps the map from
        // being used or saved over.
        if (text.error() == config::ReadError::Missing) return Map{};
        return std::nullopt;
    }
    // The check comes before parsing, so a file this program never writes is not read as a few
    // valid lines.
    if (!platform::is_utf8(*text)) return std::nullopt;
    return parse_map(*text);
}

}  // namespace

Midi::Midi() = default;
Midi::~Midi() = default;
Midi::Midi(Midi&&) noexcept = default;
Midi& Midi::operator=(Midi&&) noexcept = default;

Midi Midi::open(const platform::Repainter& repainter, std::optional<fs::path> file, platform::MidiApi api) {
    Midi midi;
    // Each callback below holds its own copy of the sending end; the main thread keeps the
    // receiving end in `incoming`.
    auto [tx, rx] = platform::channel<Bytes>();
    midi.incoming = std::move(rx);

    using Direction = platform::MidiPorts::Direction;
    if (auto inputs = platform::MidiPorts::open(api, Direction::Input)) {
        for (const platform::MidiPort& port : inputs->list()) {
            // tx and repainter are captured by value, so the callback touches no member of Midi
            // from the port's thread.
            auto connection = inputs->connect_input(port, [tx, repainter](std::span<const std::uint8_t> bytes) {
                // The receiving end may be gone: the message is then dropped.
                (void)tx.send(Bytes(bytes.begin(), bytes.end()));
                repainter.request();
            });
            // A port that fails to connect is skipped and leaves no name, so port_names stays in
            // step with inputs.
            if (!connection) continue;
            midi.inputs.push_back(std::move(connection));
            midi.port_names.push_back(port.name);
        }
    }
    if (auto outputs = platform::MidiPorts::open(api, Direction::Output)) {
        for (const platform::MidiPort& port : outputs->list()) {
            // Outputs are matched to inputs by exact port name; an output with no connected input
            // of that name is left alone.
            if (std::find(midi.port_names.begin(), midi.port_names.end(), port.name) == midi.port_names.end()) {
                continue;
            }
            if (auto connection = outputs->connect_output(port)) midi.outputs.push_back(std::move(connection));
        }
    }

    if (file) {
        // The path is kept only when the file was readable; that alone stops save() from writing
        // over an unreadable file.
        if (auto map = read_map(*file)) {
            midi.map = std::move(*map);
            midi.file = std::move(file);
        } else {
            // It may hold a whole controller's mapping: this session's changes are not saved over it.
            midi.file_unreadable = true;
        }
    }
    return midi;
}

void Midi::reconnect(const platform::Repainter& repainter, platform::MidiApi api) {
    // The old connections close before the ports are listed again.
    inputs.clear();
    outputs.clear();
    // Opened without a file, so the map is not read again; fresh's empty map is dropped with it.
    Midi fresh = open(repainter, std::nullopt, api);
    // Replacing the receiver drops any message still queued from the old connections.
    incoming = std::move(fresh.incoming);
    inputs = std::move(fresh.inputs);
    outputs = std::move(fresh.outputs);
    port_names = std::move(fresh.port_names);
    learn.reset();
    last_message.reset();
    taken = 0;
    // Emptied so that the next led() call for each action sends its state to the new outputs.
    leds.clear();
}

Value convert(Action::Kind kind, std::uint8_t message_kind, std::uint16_t value, bool offset) {
    switch (value_kind(kind)) {
    case ValueKind::Absolute:
        // A pitch bend spans 0..16383 and other messages 0..127; both are scaled onto 0..1, so a
        // CC value of 64 gives about 0.504.
        return Absolute{message_kind == Binding::PITCH_BEND ? static_cast<float>(value) / 16383.0f
                                                             : static_cast<float>(value) / 127.0f};
    case ValueKind::Relative: {
        const auto v = static_cast<std::int32_t>(value);
        // For a centred encoder, 65 gives +1 and 63 gives −1.
        if (offset) return Relative{v - 64};
        // Otherwise the value is read as 7-bit two's complement: 1 gives +1 and 127 gives −1.
        return Relative{v < 64 ? v : v - 128};
    }
    // A kind marked as neither Absolute nor Relative is a button, and any non-zero value is a
    // press.
    case ValueKind::Button:
    default:
        return Button{value != 0};
    }
}

std::vector<std::pair<Action, Value>> Midi::poll() {
    std::vector<std::pair<Action, Value>> out;
    // Only the last message's description is ever seen: it is made once, after the loop.
    std::optional<Message> last;
    while (auto bytes = incoming.try_recv()) {
        const auto message = decode(*bytes);
        if (!message) continue;
        last = message;
        // The count includes a message that is used for learning.
        ++taken;

        if (learn) {
            // A release cannot be told from the lift of the key pressed to leave the menu.
            if (message->kind == Binding::NOTE && message->value == 0) continue;
            const Action action = *learn;
            const Action::Kind kind = action.kind();
            // Only this first message's value decides the encoder mode; kinds other than Jog and
            // Browse always get offset false.
            const bool offset = (kind == Action::Jog || kind == Action::Browse) && message->value >= CENTRED_LOW &&
                                message->value <= CENTRED_HIGH;
            const MapChange learned{MapChange::Learn, action,
                                    Binding{message->kind, message->channel, message->number, offset}};
            // apply_to drops the action's other bindings and any action already on this control,
            // then appends the new entry.
            learned.apply_to(map);
            learn.reset();
            save(MapSave{{}, std::nullopt, {learned}});
            continue;
        }

        // Every matching entry yields a pair, so a control bound to several actions (possible from
        // a mapping file) drives all of them.
        for (const MapEntry& entry : map) {
            if (!entry.binding.matches(message->kind, message->channel, message->number)) continue;
            out.emplace_back(entry.action,
                             convert(entry.action.kind(), message->kind, message->value, entry.binding.offset));
        }
    }
    if (last) last_message = describe(*last);
    return out;
}

void Midi::led(const Action& action, bool lit) {
    // Only the first map entry for the action is lit; the action's other bindings get nothing.
    const auto bound = binding(action);
    if (!bound || bound->kind == Binding::PITCH_BEND) return;
    // A mapping file may hold any byte there; such a binding matches no message, and its lamp
    // would go out as some other message.
    if ((bound->kind != Binding::NOTE && bound->kind != Binding::CONTROL) || bound->channel > 15) return;
    // The first call for a binding inserts it and sends; later calls send only on a change. The
    // cache is updated even when no output is connected.
    const auto [cached, inserted] = leds.try_emplace(*bound, lit);
    if (!inserted) {
        if (cached->second == lit) return;
        cached->second = lit;
    }
    // The status byte is the kind plus the channel: a note on channel 3 sends 146 and a control
    // sends 178; lit sends 127 and unlit sends 0.
    const std::array<std::uint8_t, 3> bytes = {static_cast<std::uint8_t>(bound->kind + bound->channel),
                                               bound->number, static_cast<std::uint8_t>(lit ? 127 : 0)};
    for (const auto& output : outputs) output->send(bytes);
}

std::optional<Binding> Midi::binding(const Action& action) const {
    for (const MapEntry& entry : map) {
        if (entry.action == action) return entry.binding;
    }
    return std::nullopt;
}

void Midi::forget(const Action& action) {
    const MapChange forgotten{MapChange::Forget, action};
    forgotten.apply_to(map);
    save(MapSave{{}, std::nullopt, {forgotten}});
}

void Midi::save(MapSave change) {
    // Without a file nothing is handed over and no writer is made, so saved() stays true.
    if (!file) return;
    if (!writer_) {
        // The first lambda writes one MapSave on the writer's thread; the second, MapSave::fold,
        // is what the writer is given to merge a newer save into an older one.
        writer_ = std::make_unique<config::LatestWriter<MapSave>>(
            [](const MapSave& save) {
                return config::rewrite_file(save.file, [&](const std::optional<std::string>& old) {
                    return save.applied_to(old);
                });
            },
            [](MapSave& older, MapSave&& newer) { older.fold(std::move(newer)); });
    }
    // The path is copied into each save so that the writer's thread reads only the MapSave, never
    // this Midi.
    change.file = *file;
    writer_->hand_over(std::move(change));
}

void MapSave::fold(MapSave&& newer) {
    if (newer.whole) {
        *this = std::move(newer);
        return;
    }
    // Otherwise the newer changes are appended after the older ones, keeping their order.
    changes.insert(changes.end(), newer.changes.begin(), newer.changes.end());
}

std::expected<std::string, std::string> MapSave::applied_to(const std::optional<std::string>& old) const {
    if (whole) return *whole;
    Map now;
    if (old) {
        // A file that is not UTF-8 gets this reason instead of a new text.
        if (!platform::is_utf8(*old)) return std::unexpected(std::string("ce n'est pas un texte UTF-8"));
        // Lines that parse_map skips are not carried into the new text.
        now = parse_map(*old);
    }
    // Changes are replayed in the order they were made, so a forget after a learn of the same
    // action removes that binding.
    for (const MapChange& change : changes) change.apply_to(now);
    return map_text(now);
}

bool Midi::saved() const {
    // No writer means nothing was ever handed over.
    return !writer_ || writer_->idle();
}

void Midi::wait_saved() const {
    if (writer_) writer_->wait_idle();
}

std::optional<std::string> Midi::take_save_failure() {
    return writer_ ? writer_->take_failure() : std::nullopt;
}

std::size_t Midi::set_text(std::string_view text) {
    map = parse_map(text);
    leds.clear();
    // The whole text is saved as to_text rebuilds it, so the skipped lines and CRs of `text` never
    // reach midi.tsv.
    save(MapSave{{}, to_text(), {}});
    // The count includes duplicate entries, since parse_map keeps them.
    return map.size();
}

std::optional<fs::path> midi_file() {
    if (config::capture_mode()) return std::nullopt;
    auto settings = config::settings_path();
    if (!settings) return std::nullopt;
    return settings->parent_path() / "midi.tsv";
}

}  // namespace midi
