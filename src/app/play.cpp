#include "app/app.h"

namespace app {

void App::play(std::size_t deck) {
    if (!decks[deck].loaded) return;
    // Simple playback, once it exists, ends here: a deck played by hand takes over.
    if (deck_playing(deck)) {
        send(engine::Cmd::Play{deck, false});
        return;
    }
    if (decks[deck].sync) {
        match_tempo(deck);
        match_phase(deck);
    }
    send(engine::Cmd::Play{deck, true});
}

}  // namespace app
