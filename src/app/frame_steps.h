#pragma once
// The steps of the per-frame update that belong to the application shell itself, in the order
// `App::ui` runs them (frame.cpp). Main thread, inside a frame; none of them blocks.

#include <chrono>
#include <optional>

#include "app/app.h"
#include "platform/window/context.h"

namespace app {

// Installs every waiting load result of the deck's current load (loading.cpp): the analysis on
// the deck, the track in the engine, the cover texture, then the follow-up of simple playback or
// "Caler la suivante". Results of an older load of the deck are dropped. Then a loaded track's
// cover decoded since its track landed becomes the deck's cover texture.
void take_load_results(App& app, platform::Context& context);

// Releases, on this thread, every track buffer the engine handed back (when an engine runs).
void release_returned_tracks(App& app);

// Rebuilds App::filtered when App::filter_dirty is set, then clears it.
void refresh_search(App& app);

// SYNC follow, tempo only: a deck with SYNC follows the more audible deck (deck B follows on a
// tie); only the quieter of two SYNC decks follows.
void sync_follow(App& app);

// Q plays or pauses deck A, then P deck B, unless a text field has the keyboard.
void play_keys(App& app, const platform::Context& context);

// A gliding deck's pitch follows the engine's rate until it is back at normal speed; asks for the
// next frame while any deck glides.
void glide_follow(App& app, platform::Context& context);

// Sends Cmd::BeatLength for each deck whose beat length moved by more than 0.0001 s since the last
// one sent (0.5 s for a deck without a tempo).
void send_beat_lengths(App& app);

// Stores the bulk analysis's waiting results in the analysis memory, saving it at most once, and
// ends the job with its status text once its worker has ended (loading.cpp).
void take_bulk_results(App& app);

// A failed write of the analysis memory is said in the status, once until a write succeeds again
// (loading.cpp).
void memory_save_failed(App& app);

// Simple playback's tick (simple_playback.cpp), while a list runs: the crossfade under way moves
// on, the next item is preloaded on the free deck, and at the end of the current track the other
// deck starts (with a fade when App::fade_secs is not 0, timed at the deck's current speed) or the
// list ends with its status text. `now`: the frame's time.
void queue_tick(App& app, const platform::Context& context, std::chrono::steady_clock::time_point now);

// A stopped recording whose file is finished now is reported; a recording whose writer stopped on
// its own (a write error) is ended at once, as the record button would (recording_actions.cpp):
// the status line tells what the file kept and why.
void recording_ended(App& app);

// A frame within 100 ms while a recording or simple playback runs (both move without input).
void timed_repaint(const App& app, platform::Context& context);

// What the top bar shows of the decks.
struct TopBarState {
    bool a_playing = false;
    bool b_playing = false;
    std::optional<double> tempo;  // effective tempo of the more audible playing deck (A on a tie)
};
TopBarState top_bar_state(const App& app);

// The status that refuses a load onto a playing deck goes once `top_bar` finds that deck stopped:
// it would tell what is no longer true. Judged on the state that decides whether frames go on, so
// that the frame that sees the deck stop is the one that drops the text (loading.cpp).
void end_load_refusal(App& app, const TopBarState& top_bar);

// The label that follows the pointer while a library track is dragged.
void drag_label(const App& app);

// Another frame at once while a deck plays or loads, a library loads, or App::settle_until has not
// passed.
void continuous_repaint(const App& app, const TopBarState& top_bar, platform::Context& context);

// Frames follow at once, input or not, for longer than the engine takes to act on a command and
// publish what it did (App::settle_until): after a command to the engine, after a controller message.
void settle(App& app);

}  // namespace app
