#pragma once
// The application's whole MIDI state: the connections to the controllers present when it was
// opened, the channel their messages arrive on, the map of bindings and its file, the action being
// learned, the last message received and the lamp states already sent.
//
// Owned by the App on the main thread; only the input callbacks run elsewhere, and they touch
// nothing but their own sending end of the channel and the repaint request. The map file is
// written by a writer thread of its own (config::LatestWriter), which makes each change of the map
// in the file as it stands then: bindings another program (a second running Quenzo, a hand edit)
// wrote there meanwhile stay beside this program's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/file_io.h"
#include "config/latest_writer.h"
#include "midi/action.h"
#include "midi/map.h"
#include "platform/channels/channel.h"
#include "platform/window/context.h"
#include "platform/midi/midi_ports.h"

namespace midi {

// One received message as the input callback copied it.
using Bytes = std::vector<std::uint8_t>;

// What this program changed in the map and has not yet written to midi.tsv: the whole map's
// text, when the map was replaced, then each change made since, in order.
struct MapSave {
    std::filesystem::path file;
    std::optional<std::string> whole;
    std::vector<MapChange> changes;

    // Takes in `newer`, made later: a whole map replaces everything before it.
    void fold(MapSave&& newer);
    // The text midi.tsv is to hold when it holds `old` now (absent: no file): the changes made to
    // the map `old` holds (its lines that parse_map keeps), or the whole map.
    // Return: that text, or why not, in French: a file that is not UTF-8 text is not this
    // program's to rewrite.
    [[nodiscard]] std::expected<std::string, std::string> applied_to(const std::optional<std::string>& old) const;
};

class Midi {
public:
    platform::Receiver<Bytes> incoming;     // filled by the input callbacks
    std::optional<Action> learn;            // the action the next usable message will be bound to
    std::vector<std::unique_ptr<platform::MidiInput>> inputs;
    std::vector<std::unique_ptr<platform::MidiOutput>> outputs;  // outputs named like a connected input
    std::vector<std::string> port_names;    // of the connected inputs, in port order; not empty:
                                            // a controller is connected
    Map map;
    std::optional<std::string> last_message;  // description of the last channel message received
    std::uint64_t taken = 0;                  // channel messages `poll` has taken since opening
    std::optional<std::filesystem::path> file;  // midi.tsv; absent: the map is never read or written
    std::unordered_map<Binding, bool> leds;   // lamp state last sent per binding
    bool file_unreadable = false;             // the file was there but could not be read as a map:
                                              // `file` is then absent, so it is never saved over

    Midi();
    // Writes the map's last change still waiting, if any (waits for the disk).
    ~Midi();
    Midi(Midi&&) noexcept;
    // The replaced state's map change still waiting is written first (waits for the disk).
    Midi& operator=(Midi&&) noexcept;

    // Connects every input port of `api` and every output port named like one of them, each
    // through a client of its own, and reads the map from `file`, once: from then on the map is
    // held here and the file only written. Never fails: without a MIDI
    // system there are no connections; a missing file gives an empty map. A file that is there but
    // cannot be read as a map (no read right, an I/O error, not UTF-8) gives an empty map too, with
    // no `file` and `file_unreadable` set. Nothing is written. The callbacks ask `repainter` for a
    // frame after each message.
    static Midi open(const platform::Repainter& repainter, std::optional<std::filesystem::path> file,
                     platform::MidiApi api = platform::midi_api());

    // Closes every connection, then connects the ports present now as `open` does. The map, its
    // file and the writing of it stay; the learn target, the lamp cache, the last message and the
    // count of messages taken start anew.
    void reconnect(const platform::Repainter& repainter, platform::MidiApi api = platform::midi_api());

    // Takes every queued message without waiting. While an action is being learned, the first
    // usable message (not a note-off or a note of velocity 0) is bound to it, replacing the
    // action's old bindings and the control's, and the map is saved; that message acts on nothing.
    // Every other message gives one (action, value) pair per binding it matches, in map order.
    // Messages that are not note, control change or pitch bend are dropped without a trace; the
    // others are counted in `taken`.
    std::vector<std::pair<Action, Value>> poll();

    // Sends the lamp state of `action` to every output when it differs from the one last sent to
    // its binding; nothing for an unbound action or a pitch-bend binding (nor for a binding no
    // message can match: another kind, a channel past 15).
    void led(const Action& action, bool lit);

    // The binding of the first map entry for `action`.
    [[nodiscard]] std::optional<Binding> binding(const Action& action) const;

    // Removes every binding of `action` and saves the change. The lamp cache is kept.
    void forget(const Action& action);

    // The mapping text of the map.
    [[nodiscard]] std::string to_text() const { return map_text(map); }
    // Whether every map handed over to be saved has reached the disk (or failed to).
    [[nodiscard]] bool saved() const;
    // Waits until every map handed over has been written: for the end of the program and for
    // tests, never in a frame.
    void wait_saved() const;
    // Why the last write of the map file failed, in French, once (LatestWriter::take_failure).
    [[nodiscard]] std::optional<std::string> take_save_failure();
    // Replaces the map by the one `text` holds, empties the lamp cache (every lamp is sent again)
    // and saves the whole map, whatever midi.tsv holds then. Return: the number of bindings kept.
    std::size_t set_text(std::string_view text);

private:
    // Hands `change` over to be written to `file` (its folder made first) through a temporary
    // file renamed over it, so a crash leaves the old map or the new one whole; returns at once.
    // Nothing without `file`.
    void save(MapSave change);

    std::unique_ptr<config::LatestWriter<MapSave>> writer_;  // made at the first save
};

// midi.tsv beside the settings file; absent under QUENZO_CAPTURE or without a settings folder.
std::optional<std::filesystem::path> midi_file();

// Converts a message's value for an action of `kind` bound with `offset`.
Value convert(Action::Kind kind, std::uint8_t message_kind, std::uint16_t value, bool offset);

}  // namespace midi
