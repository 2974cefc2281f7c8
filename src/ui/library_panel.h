#pragma once
// The library browser in the window's left panel (App::library_panel): its sizes and texts, and the
// rules it decides by, apart for the tests and the benchmark.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "library/track.h"
#include "memory/memory.h"

namespace app {

// Sizes, points.
inline constexpr float TRACK_ROW_HEIGHT = 34;     // plus the style's vertical item spacing
inline constexpr float TOOLBAR_HEIGHT = 24;
inline constexpr float RELOAD_WIDTH = 30;
inline constexpr float PLAYLIST_SHARE = 0.3f;     // of the height left for playlists and tracks
inline constexpr float COVER_SIDE = 30;

inline constexpr const char* OPEN_XML_LABEL = "Ouvrir l'XML…";
inline constexpr const char* SCAN_LABEL = "Scanner un dossier…";
inline constexpr const char* RELOAD_LABEL = "↻";
inline constexpr const char* SEARCH_HINT = "🔍  titre, artiste ou album";
inline constexpr const char* ANALYSE_LABEL = "Analyser";
inline constexpr const char* STOP_ANALYSIS_LABEL = "■";
inline constexpr const char* PLAY_FROM_HERE_LABEL = "▶  Lire la liste à partir d'ici";
inline constexpr const char* LOAD_A_LABEL = "Charger sur la platine A";
inline constexpr const char* LOAD_B_LABEL = "Charger sur la platine B";

// The deck whose key colours the list: the more audible playing deck (A on a tie), else a deck
// with a loaded track (A first). Absent when neither plays nor holds a track.
std::optional<std::size_t> reference_deck(const App& app);

// The key of the reference deck's loaded track, when it has one.
std::optional<std::uint8_t> reference_key(const App& app);

// The deck a double-click loads onto: A when it is empty and not loading, else B under the same
// test, else the less audible deck (B on a tie, so two stopped decks give B).
std::size_t auto_deck(const App& app);

// The vertical offset that brings row `row` of the list into view.
float scroll_offset(std::size_t row);

// "3:07": whole minutes and seconds.
std::string duration_text(std::uint64_t duration_ms);

// A row's tempo and key as the analysis memory remembers them (even for a file changed since),
// else the tempo the library states.
struct RowTempo {
    std::string text;                 // "128.0", "128.0  8A", or empty
    std::optional<std::uint8_t> key;
};
RowTempo row_tempo(const library::Track& track, const memory::Memory& memory);

}  // namespace app
