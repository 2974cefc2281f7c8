#pragma once
// Sizes, texts and rules of the track information panel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace app {

class App;

inline constexpr const char* INFO_ALBUM_LIST = "album";
inline constexpr float INFO_TITLE_SIZE = 18;
inline constexpr float INFO_ARTIST_SIZE = 14;
inline constexpr float INFO_DETAILS_SIZE = 11;
inline constexpr float INFO_ROW_SIZE = 12;
inline constexpr float PLAY_ALBUM_WIDTH = 112;
inline constexpr float PLAY_ALBUM_HEIGHT = 22;
inline constexpr const char* PLAY_ALBUM = "Lire l'album";
inline constexpr const char* PLAY_ALBUM_TIP = "Lecture simple de l'album, à partir du morceau choisi";

// The deck whose track the panel shows: the one the room hears most (deck A on a tie); while
// neither plays, deck A when it holds a track, else deck B when it does, else none.
std::optional<std::size_t> info_deck(const App& app);

// The deck a double-clicked album row loads onto: an empty deck first (A, then B), else the
// quieter one (B on a tie, or while neither plays).
std::size_t album_row_deck(const App& app);

// An album row: the track number right-aligned in two characters (two spaces without one), two
// spaces, the title.
std::string album_row_text(std::optional<std::int64_t> number, const std::string& title);

}  // namespace app
