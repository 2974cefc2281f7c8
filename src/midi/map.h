#pragma once
// The MIDI map as text: one line per binding, in map order, of five TAB-separated fields — the
// action's text form, the binding's kind, channel and number in decimal, and "1" or "0" for an
// encoder centred on 64 — each line ended by a line feed. The same text is kept in midi.tsv, in
// mapping files and in configuration files. Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "midi/action.h"

namespace midi {

struct MapEntry {
    Action action;
    Binding binding;
    bool operator==(const MapEntry&) const = default;
};

// The bindings, in the order of the mapping text and then of learning. An action or a control may
// appear more than once (mapping files are taken as they are).
using Map = std::vector<MapEntry>;

// One change of the map: a control learned for an action (the action's other bindings and the
// control's other actions go), or an action forgotten (all its bindings go).
struct MapChange {
    enum Kind : std::uint8_t { Learn, Forget };
    Kind kind;
    Action action;
    Binding binding{};  // Learn only

    // Makes the change in `map`, keeping the order of the entries that stay; a learned binding
    // comes last.
    void apply_to(Map& map) const;
};

// The text of `map`; the empty text for an empty map.
std::string map_text(const Map& map);

// One entry per valid line, in text order. Lines end at LF (a CR before it is dropped; a last line
// without LF counts). A line is skipped, silently, unless it has exactly five fields, names one of
// the 118 actions exactly, and holds in fields 2 to 4 a decimal of 0..255 (ASCII digits, an
// optional leading "+", leading zeros allowed). The fifth field sets the offset only when it is
// exactly "1".
Map parse_map(std::string_view text);

}  // namespace midi
