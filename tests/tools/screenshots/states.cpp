// The named states of the screenshot tool. Add a row to picture another state.

#include <chrono>

#include "session.h"
#include "ui/panels.h"

namespace shots {

namespace {

// `steps` then `last`.
std::vector<Step> with(std::vector<Step> steps, Step last) {
    steps.push_back(std::move(last));
    return steps;
}

}  // namespace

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
        // Simple playback of an album during its first crossfade: the queue bar, and the
        // information panel with the playing track's cover and its album's rows.
        {"queue",
         {1600, 940},
         {open_library(), play_list("Album « Volume 1 »", {3, 4, 5, 6}, 6), change([](app::App& app) {
              app.selected_track = 4;
          }),
          crossfade(8, 2.5)}},
        // A recording running, its button lit, the status line with the file's name.
        {"recording",
         {1600, 940},
         {open_library(), load(0, 0), load(1, 1), play(0), play(1), change([](app::App& app) { app.rec_toggle(); }),
          Step{[](Session&) {},
               [](Session& s) {
                   if (!s.app.recording) return false;
                   // In the lit part of the blinking, past the first second.
                   const double e =
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - s.app.recording->started).count();
                   return e >= 2 && e - static_cast<long>(e) >= 0.05 && e - static_cast<long>(e) < 0.35;
               }}}},
        // The recording format's pop-up open, with the recordings folder.
        {"format-popup", {1600, 940}, with(click_text(app::HEADER_PANEL, "WAV 44,1 kHz"), wait(0.3))},
    };
    return table;
}

}  // namespace shots
