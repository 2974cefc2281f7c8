#pragma once
// Sizes and texts of the deck controls under the waveform: the overview strip of the whole track and
// the rows of controls.

#include <cstddef>
#include <optional>
#include <string>

#include <imgui.h>

namespace app {

struct Deck;

inline constexpr float OVERVIEW_HEIGHT = 34;
inline constexpr float OVERVIEW_PEAK_SCALE = 15;  // half-height of a full-scale column
inline constexpr ImU32 OVERVIEW_LOOP = IM_COL32(255, 255, 255, 50);
inline constexpr ImU32 OVERVIEW_HOT_CUE = IM_COL32(0xFF, 0xAE, 0x3A, 0xFF);
inline constexpr ImU32 OVERVIEW_CUE = IM_COL32(0xFF, 0xAA, 0x3C, 0xFF);
inline constexpr float ELAPSED_SIZE = 20;
inline constexpr float REMAINING_SIZE = 14;
inline constexpr float TEMPO_SIZE = 20;
inline constexpr float KEY_SIZE = 16;
inline constexpr float TRANSPORT_HEIGHT = 28;
inline constexpr float ROWS_GAP = 2;  // between the loop rows and the pitch rows
// A play button (the deck's, the list's) while its track loads with a start asked for.
inline constexpr const char* PENDING_TIP = "Démarre dès la fin du chargement — cliquer pour annuler";

// The widths rows 2 to 4 size their controls from, read once before row 2.
struct RowWidths {
    float sx;     // horizontal item spacing
    float avail;  // available width
    float w2;     // unit of the transport row: (avail − 4 sx) / 6.7
    float w3;     // unit of the loop rows: (avail − 8 sx − 34) / 8
};
RowWidths row_widths(float avail, float sx);

// "{m}:{ss}" of whole minutes and seconds; a negative time reads 0:00.
std::string minutes_seconds(double seconds);

// The time played and the time left at the deck's speed, in seconds; both 0 without a track.
struct DeckTimes {
    double elapsed = 0;
    double remaining = 0;
};
DeckTimes deck_times(const Deck& deck, double position);

// Rewrites the deck's tempo by `factor` (the detected tempo was half or double the real one) and
// brings the first beat within one beat of the new tempo, keeping its sign. Pre: the deck has a
// track with a tempo.
void correct_tempo(Deck& deck, double factor);

// Text of the Camelot label of the deck's key and whether it mixes with the other deck's key (only
// when that deck has a track with a known key).
struct KeyLabel {
    std::string code;
    bool compatible = false;
};
std::optional<KeyLabel> key_label(const Deck& deck, const Deck& other);

}  // namespace app
