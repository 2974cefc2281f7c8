#include <cmath>

#include "app/app.h"

namespace app {

float App::audibility(std::size_t deck) const {
    if (!deck_playing(deck)) return -1.0f;
    const float x = crossfader * 1.5707964f;
    const float share = deck == 0 ? std::cos(x) : std::sin(x);
    return share * decks[deck].volume;
}

}  // namespace app
