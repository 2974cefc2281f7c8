#pragma once
// Sizes and texts of a deck's header.

#include <cstddef>
#include <string_view>

namespace app {

class App;

inline constexpr float COVER_SIDE = 84;
inline constexpr float BADGE_SIDE = 24;
inline constexpr float BADGE_TEXT_SIZE = 15;
inline constexpr float TEXT_TOP_SPACE = 4;
inline constexpr float TAG_SIZE = 10;
inline constexpr float TITLE_SIZE = 16;
inline constexpr float ALBUM_SIZE = 11;
inline constexpr std::string_view TAG_HEARD = "EN LECTURE";
inline constexpr std::string_view TAG_NEXT = "SUIVANT";
inline constexpr std::string_view EMPTY_DECK_TITLE = "Platine vide";

// What the header says of `deck`: TAG_HEARD for the deck the room hears most (deck A on a tie),
// TAG_NEXT for the other, nothing while neither deck plays.
std::string_view deck_tag(const App& app, std::size_t deck);

}  // namespace app
