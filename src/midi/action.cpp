/*
 * Backs midi::Action with one table, KINDS, indexed by the Kind value itself; the text form, the
 * label and the value kind are all read from it, so its rows must follow the enum's order exactly.
 * all() lists every learnable action. parse() inverts text() by looking the text up in a map built
 * from all(), so an action that all() leaves out can never be read from a mapping file. The labels
 * of indexed kinds are format strings whose one placeholder is filled by index_text().
 */
#include "midi/action.h"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "fx/bands.h"

namespace midi {
namespace {

// One row per Kind; `value` decides which Value a message bound to that kind becomes in convert().
struct KindInfo {
    std::string_view name;   // the text form's variant name
    std::string_view label;  // "{}" takes the index's text for the kinds that have one
    ValueKind value;
};

// In the order of Action::Kind.
constexpr std::array<KindInfo, Action::KIND_COUNT> KINDS = {{
    {"Play", "Lecture / pause", ValueKind::Button},
    {"Cue", "CUE", ValueKind::Button},
    {"Sync", "SYNC", ValueKind::Button},
    {"Pfl", "Casque (pré-écoute)", ValueKind::Button},
    {"KeyLock", "Key lock", ValueKind::Button},
    {"Reverse", "Reverse", ValueKind::Button},
    {"PingPong", "Boucle A/R", ValueKind::Button},
    {"HotCue", "Hot cue {}", ValueKind::Button},
    {"Loop", "Boucle {} temps", ValueKind::Button},
    {"LoopOff", "Sortir de la boucle", ValueKind::Button},
    {"NudgeMinus", "Nudge \u2212", ValueKind::Button},
    {"NudgePlus", "Nudge +", ValueKind::Button},
    {"Load", "Charger le morceau choisi", ValueKind::Button},
    {"Fx", "Effet {} (marche)", ValueKind::Button},
    {"Pitch", "Pitch (fader)", ValueKind::Absolute},
    {"PitchZero", "Pitch à 0", ValueKind::Button},
    {"PitchGlide", "Pitch : retour à 0 en fondu", ValueKind::Button},
    {"Volume", "Volume (fader)", ValueKind::Absolute},
    {"Eq", "EQ {}", ValueKind::Absolute},
    {"FxAmount", "Dosage {}", ValueKind::Absolute},
    {"Geq", "Égaliseur {} Hz", ValueKind::Absolute},
    {"GeqOn", "Égaliseur 16 bandes (marche)", ValueKind::Button},
    {"Jog", "Jog wheel", ValueKind::Relative},
    {"Crossfader", "Crossfader", ValueKind::Absolute},
    {"Master", "Volume master", ValueKind::Absolute},
    {"CueMix", "Casque : mix pré-écoute / master", ValueKind::Absolute},
    {"CueVolume", "Casque : volume", ValueKind::Absolute},
    {"CrossA", "Crossfader tout à A", ValueKind::Button},
    {"CrossMid", "Crossfader au milieu", ValueKind::Button},
    {"CrossB", "Crossfader tout à B", ValueKind::Button},
    {"ListPlay", "Lecture simple : lire la liste / pause", ValueKind::Button},
    {"ListPrev", "Lecture simple : précédent", ValueKind::Button},
    {"ListNext", "Lecture simple : suivant", ValueKind::Button},
    {"ListStop", "Lecture simple : arrêt", ValueKind::Button},
    {"Browse", "Parcourir la liste (encodeur)", ValueKind::Relative},
    {"BrowseUp", "Morceau précédent dans la liste", ValueKind::Button},
    {"BrowseDown", "Morceau suivant dans la liste", ValueKind::Button},
}};

// Index i of a Loop, Fx, FxAmount or Eq action picks entry i here; LOOP_SIZES and EFFECTS also set
// how many of those actions all() makes.
constexpr std::array<std::string_view, 6> LOOP_SIZES = {"½", "1", "2", "4", "8", "16"};
constexpr std::array<std::string_view, 3> EFFECTS = {"delay", "echo", "flanger"};
constexpr std::array<std::string_view, 3> EQ_BANDS = {"graves", "médiums", "aigus"};

// The text an index inserts into its kind's label; empty for an index out of its range.
std::string index_text(Action::Kind kind, std::size_t index) {
    // An out-of-range index gives an empty string instead of reading past the table, so label()
    // then shows nothing in place of {}: Loop with index 9 reads "Boucle  temps".
    const auto pick = [index](const auto& table) {
        return index < table.size() ? std::string(table[index]) : std::string();
    };
    switch (kind) {
    // Slots are shown from 1: index 0 reads "Hot cue 1".
    case Action::HotCue: return std::to_string(index + 1);
    case Action::Loop: return pick(LOOP_SIZES);
    case Action::Fx:
    case Action::FxAmount: return pick(EFFECTS);
    case Action::Eq: return pick(EQ_BANDS);
    case Action::Geq: return fx::geq_label(index);
    default: return {};
    }
}

}  // namespace

std::vector<Action> Action::all() {
    std::vector<Action> out;
    // The count is 118: 2 decks × 52 (10 plain, 3 EQ bands, 4 hot cues, 6 loops, 6 more buttons, 3
    // effects, 3 amounts, GeqOn and the 16 bands), plus 14 global actions.
    out.reserve(118);
    for (std::size_t deck = 0; deck < 2; ++deck) {
        for (Kind kind : {Play, Cue, Sync, Pfl, Load, Jog, Pitch, PitchZero, PitchGlide, Volume}) {
            out.emplace_back(kind, deck);
        }
        // Bands are listed high (2) to low (0).
        for (std::size_t band : {2, 1, 0}) out.emplace_back(Eq, deck, band);
        for (std::size_t slot = 0; slot < 4; ++slot) out.emplace_back(HotCue, deck, slot);
        for (std::size_t size = 0; size < LOOP_SIZES.size(); ++size) out.emplace_back(Loop, deck, size);
        for (Kind kind : {LoopOff, Reverse, PingPong, KeyLock, NudgeMinus, NudgePlus}) out.emplace_back(kind, deck);
        for (std::size_t effect = 0; effect < EFFECTS.size(); ++effect) out.emplace_back(Fx, deck, effect);
        for (std::size_t effect = 0; effect < EFFECTS.size(); ++effect) out.emplace_back(FxAmount, deck, effect);
        out.emplace_back(GeqOn, deck);
        for (std::size_t band = 0; band < fx::BAND_COUNT; ++band) out.emplace_back(Geq, deck, band);
    }
    for (Kind kind : {Crossfader, CrossA, CrossMid, CrossB, Master, CueMix, CueVolume, ListPlay, ListPrev,
                      ListNext, ListStop, Browse, BrowseUp, BrowseDown}) {
        out.emplace_back(kind);
    }
    return out;
}

std::string Action::text() const {
    const std::string_view name = KINDS[kind_].name;
    // deck_ and index_ are uint8_t, which fmt prints as numbers: HotCue on deck B with index 3
    // gives "HotCue(1, 3)".
    if (has_index(kind_)) return fmt::format("{}({}, {})", name, deck_, index_);
    if (deck_bound(kind_)) return fmt::format("{}({})", name, deck_);
    return std::string(name);
}

std::optional<Action> Action::parse(std::string_view text) {
    // The 118 text forms are distinct; mapping files are read line by line, so the table is built once.
    static const std::unordered_map<std::string, Action> by_text = [] {
        std::unordered_map<std::string, Action> table;
        for (const Action& action : all()) table.emplace(action.text(), action);
        return table;
    }();
    // The view is copied into a std::string because the table is keyed by std::string.
    const auto found = by_text.find(std::string(text));
    if (found == by_text.end()) return std::nullopt;
    return found->second;
}

std::string Action::label() const {
    const std::string_view label = KINDS[kind_].label;
    // A label without an index has no placeholder and is returned untouched.
    if (!has_index(kind_)) return std::string(label);
    // The format string is only known at run time, hence fmt::runtime; Loop with index 0 gives
    // "Boucle ½ temps".
    return fmt::format(fmt::runtime(label), index_text(kind_, index_));
}

std::string midi_label(const Action& action) {
    if (!action.deck_bound()) return action.label();
    return fmt::format("Platine {} · {}", action.deck() == 0 ? "A" : "B", action.label());
}

std::string describe(std::uint8_t kind, std::uint8_t channel, std::uint8_t number) {
    // Channels are stored as 0..15 and shown as 1..16.
    const unsigned shown = channel + 1u;
    if (kind == Binding::NOTE) return fmt::format("Note {} · canal {}", number, shown);
    if (kind == Binding::CONTROL) return fmt::format("CC {} · canal {}", number, shown);
    // Every kind other than NOTE and CONTROL reads as a pitch bend.
    return fmt::format("Pitch bend · canal {}", shown);
}

ValueKind value_kind(Action::Kind kind) {
    // The enum value indexes the table directly, which is why KINDS must follow Action::Kind's
    // order.
    return KINDS[kind].value;
}

}  // namespace midi
