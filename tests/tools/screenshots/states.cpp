// The named states of the screenshot tool. Add a row to picture another state.

#include "session.h"

namespace shots {

const std::vector<State>& states() {
    static const std::vector<State> table = {
        // A first start: no music source, no track.
        {"empty", {1600, 940}, {}},
        // A library has arrived; the decks are still empty.
        {"library", {1600, 940}, {open_library()}},
        // Both decks loaded and playing: a four-beat loop and hot cues on A, a hot cue on B, the
        // crossfader towards B, the headphones on A.
        {"decks-playing",
         {1600, 940},
         {open_library(), load(0, 0), load(1, 1), change([](app::App& app) {
              app.decks[0].hot_cues = {2.0, 9.5, std::nullopt, 31.0};
              app.decks[1].hot_cues = {std::nullopt, 15.0, std::nullopt, std::nullopt};
              app.decks[0].pfl = true;
              app.send(engine::Cmd::Pfl{0, true});
              app.crossfader = 0.68f;
              app.send(engine::Cmd::Crossfader{app.crossfader});
          }),
          play(0), play(1), wait(1.0), change([](app::App& app) { app.beat_loop(0, 4); }), wait(0.5)}},
        // A library track dragged over deck A while it plays: the deck refuses it.
        {"drop-on-playing",
         {1600, 940},
         {open_library(), load(0, 0), load(1, 1), play(0), drag_over_deck(2, 0), wait(0.3)}},
        // A window narrower than the three columns: the centre scrolls sideways.
        {"narrow", {900, 700}, {open_library(), load(0, 0), load(1, 1), play(0), wait(0.5)}},
    };
    return table;
}

}  // namespace shots
