#pragma once
// What a MIDI controller can drive: the learnable actions with their French labels and their text
// form in mapping files, the controller message an action is bound to, and the value a received
// message carries. Plain values, no state; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace midi {

// One controllable command. The first 23 kinds (Play to Jog) act on a deck; six of them also name
// a slot, size, effect or band (`index`). The others act on the whole mixer or the library.
class Action {
public:
    enum Kind : std::uint8_t {
        // Deck-bound.
        Play, Cue, Sync, Pfl, KeyLock, Reverse, PingPong,
        HotCue,      // index: hot-cue slot 0..3
        Loop,        // index: beat-loop size 0..5 (½, 1, 2, 4, 8, 16 beats)
        LoopOff, NudgeMinus, NudgePlus, Load,
        Fx,          // index: effect 0..2 (delay, echo, flanger)
        Pitch, PitchZero, PitchGlide, Volume,
        Eq,          // index: EQ band 0..2 (low, mid, high)
        FxAmount,    // index: effect 0..2
        Geq,         // index: graphic-EQ band 0..15
        GeqOn, Jog,
        // Global.
        Crossfader, Master, CueMix, CueVolume, CrossA, CrossMid, CrossB,
        ListPlay, ListPrev, ListNext, ListStop, Browse, BrowseUp, BrowseDown,
    };
    static constexpr std::size_t KIND_COUNT = BrowseDown + 1;

    // `deck` (0 = A, 1 = B) is kept only by deck-bound kinds and `index` only by the six kinds that
    // have one; both are 0 otherwise, so two actions are equal exactly when they name the same
    // control.
    constexpr Action(Kind kind, std::size_t deck = 0, std::size_t index = 0)  // NOLINT: implicit
        : kind_(kind),
          deck_(deck_bound(kind) ? static_cast<std::uint8_t>(deck) : std::uint8_t{0}),
          index_(has_index(kind) ? static_cast<std::uint8_t>(index) : std::uint8_t{0}) {}

    [[nodiscard]] constexpr Kind kind() const { return kind_; }
    [[nodiscard]] constexpr std::size_t deck() const { return deck_; }
    [[nodiscard]] constexpr std::size_t index() const { return index_; }
    constexpr bool operator==(const Action&) const = default;

    // Play to Jog.
    static constexpr bool deck_bound(Kind kind) { return kind <= Jog; }
    [[nodiscard]] constexpr bool deck_bound() const { return deck_bound(kind_); }
    // HotCue, Loop, Fx, Eq, FxAmount, Geq.
    static constexpr bool has_index(Kind kind) {
        return kind == HotCue || kind == Loop || kind == Fx || kind == Eq || kind == FxAmount || kind == Geq;
    }

    // The 118 learnable actions in display order: for deck A then deck B, Play, Cue, Sync, Pfl,
    // Load, Jog, Pitch, PitchZero, PitchGlide, Volume, Eq high to low, the four hot cues, the six
    // beat loops, LoopOff, Reverse, PingPong, KeyLock, the nudges, the three effects, their
    // amounts, GeqOn and the sixteen bands; then the fourteen global actions.
    static std::vector<Action> all();

    // The text form of mapping files: "Play(0)", "HotCue(1, 3)", "Crossfader".
    [[nodiscard]] std::string text() const;
    // The action of `all()` whose text form is exactly `text` (no trimming, case-sensitive).
    static std::optional<Action> parse(std::string_view text);

    // The French label without the deck ("Lecture / pause", "Boucle ½ temps", "Égaliseur 1k Hz").
    [[nodiscard]] std::string label() const;

private:
    Kind kind_;
    std::uint8_t deck_;
    std::uint8_t index_;
};

// The label with the deck for deck-bound actions ("Platine A · Lecture / pause"; any deck but 0
// reads B), the label alone for the others.
std::string midi_label(const Action& action);

// The controller message an action is bound to. Equal (and hashed) on all four fields; a message
// matches when kind, channel and number are equal, whatever `offset`.
struct Binding {
    static constexpr std::uint8_t NOTE = 144;
    static constexpr std::uint8_t CONTROL = 176;
    static constexpr std::uint8_t PITCH_BEND = 224;

    std::uint8_t kind = NOTE;     // NOTE, CONTROL or PITCH_BEND (a note-off counts as a note of value 0)
    std::uint8_t channel = 0;     // 0..15, shown as 1..16
    std::uint8_t number = 0;      // note or controller; 0 for pitch bend
    bool offset = false;          // a relative encoder centred on 64

    bool operator==(const Binding&) const = default;
    [[nodiscard]] bool matches(std::uint8_t message_kind, std::uint8_t message_channel,
                               std::uint8_t message_number) const {
        return kind == message_kind && channel == message_channel && number == message_number;
    }
};

// "Note 11 · canal 1", "CC 7 · canal 16", "Pitch bend · canal 2" (the channel shown from 1).
std::string describe(std::uint8_t kind, std::uint8_t channel, std::uint8_t number);

// What one received message means for the action it is bound to.
struct Button {
    bool pressed = false;  // a non-zero value; a note-off is a release
    bool operator==(const Button&) const = default;
};
struct Absolute {
    float value = 0;  // 0..1
    bool operator==(const Absolute&) const = default;
};
struct Relative {
    std::int32_t step = 0;  // signed step of an encoder
    bool operator==(const Relative&) const = default;
};
using Value = std::variant<Button, Absolute, Relative>;

// Which of the three values a message bound to an action of `kind` produces.
enum class ValueKind : std::uint8_t { Button, Absolute, Relative };
ValueKind value_kind(Action::Kind kind);

}  // namespace midi

template <>
struct std::hash<midi::Binding> {
    std::size_t operator()(const midi::Binding& b) const noexcept {
        return (std::size_t{b.kind} << 24) | (std::size_t{b.channel} << 16) | (std::size_t{b.number} << 8) |
               std::size_t{b.offset};
    }
};
