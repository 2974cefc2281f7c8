// The per-frame update: results from other threads first, then the state kept in step with the
// engine, then the panels, then the repaint decision.

#include <chrono>

#include "app/app.h"
#include "app/closing.h"
#include "app/frame_steps.h"
#include "app/geq_settings.h"
#include "app/midi_steps.h"
#include "app/music_sources.h"
#include "ui/midi_window.h"
#include "ui/panels.h"
#include "ui/sound_window.h"

namespace app {

void App::ui(platform::Context& context) {
    library_result(*this);
    take_load_results(*this, context);
    release_returned_tracks(*this);
    dropped_files(*this, context);
    refresh_search(*this);
    sync_follow(*this);
    play_keys(*this, context);
    covers.poll(context);
    glide_follow(*this, context);
    sound_window(*this);
    midi_window(*this, context);
    take_bulk_results(*this);
    memory_save_failed(*this);
    learn_banners(*this);
    midi_input(*this, context);
    jog_bends(*this, context);
    controller_leds(*this);
    // Each timed step reads the clock itself, so their two instants may differ slightly.
    geq_save(*this, context, std::chrono::steady_clock::now());
    queue_tick(*this, context, std::chrono::steady_clock::now());
    send_beat_lengths(*this);
    recording_ended(*this);
    file_write_failures(*this);
    exports_done(*this);
    timed_repaint(*this, context);
    if (capture) capture_script(context);
    // Read once after every step has run, so the load refusal, the panels and the repaint decision
    // all judge the same playing state and tempo.
    const TopBarState top_bar = top_bar_state(*this);
    end_load_refusal(*this, top_bar);
    draw_panels(*this, context, top_bar);
    // Comes after the panels, within the same frame's drag, and draws only while a valid track
    // drag is under way.
    drag_label(*this);
    continuous_repaint(*this, top_bar, context);
}

}  // namespace app
