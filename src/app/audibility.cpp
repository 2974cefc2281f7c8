#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace app {

float App::audibility(std::size_t deck) const {
    if (!deck_playing(deck)) return -1.0f;
    const float x = crossfader * 1.5707964f;
    const float share = deck == 0 ? std::cos(x) : std::sin(x);
    // π/2 as a float lies just above π/2, so a deck crossfaded fully away would come out a hair
    // below 0; a playing deck never counts below 0, or it would look stopped.
    return std::max(share * decks[deck].volume, 0.0f);
}

}  // namespace app
