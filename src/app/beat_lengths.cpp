#include <cmath>

#include "app/frame_steps.h"

namespace app {
namespace {

// Seconds per beat at the deck's speed; 0.5 without a tempo.
float beat_length(const Deck& deck) {
    const auto bpm = known_bpm(deck);
    if (!bpm) return 0.5f;
    return static_cast<float>(60.0 / ((1 + deck.pitch) * *bpm));
}

}  // namespace

void send_beat_lengths(App& app) {
    for (std::size_t d = 0; d < 2; ++d) {
        Deck& deck = app.decks[d];
        const float beat = beat_length(deck);
        if (std::abs(beat - deck.beat_sent) > 0.0001f) {
            deck.beat_sent = beat;
            app.send(engine::Cmd::BeatLength{d, beat});
        }
    }
}

}  // namespace app
