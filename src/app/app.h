#pragma once
// The application: every piece of interface state, owned by the main thread for the whole run.
//
// `App` is plain state; its behaviour lives in small files beside this one (start-up in
// app_create.cpp, the frame in frame.cpp and its steps, the deck actions, shutdown). The window
// shell owns the App, calls `raw_input_hook` and then `ui` once per frame, and destroys it before
// the window. Other threads reach it only through the channels whose receiving ends it holds.
// Main thread only.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/deck.h"
#include "app/queue.h"
#include "config/file_saves.h"
#include "config/leftovers.h"
#include "config/settings.h"
#include "covers/covers.h"
#include "engine/audio_config.h"
#include "engine/cmd.h"
#include "engine/engine.h"
#include "library/library.h"
#include "memory/memory.h"
#include "memory/saver.h"
#include "midi/action.h"
#include "midi/midi.h"
#include "platform/audio/audio_device.h"
#include "platform/channels/channel.h"
#include "platform/window/context.h"
#include "platform/desktop/dialogs.h"
#include "platform/window/textures.h"
#include "platform/window/window.h"
#include "recorder/format.h"
#include "recorder/recording.h"
#include "scan/progress.h"
#include "theme/response.h"

namespace ui {
class RightToLeft;
}

namespace app {

// One load result on its way from a load thread: the deck, the load it answers, and the analysis
// or the error text. A result whose generation is no longer the deck's is stale.
struct AnalysisResult {
    std::size_t deck = 0;
    std::uint64_t generation = 0;
    std::expected<analysis::Analysis, std::string> analysis;
};

// One bulk-analysis result: the file, and what was found in it (absent when it could not be
// decoded or analysed).
struct BulkResult {
    std::filesystem::path path;
    std::optional<memory::Memo> memo;
};

// A running bulk analysis. Dropping it closes the channel: the worker ends at its next result.
struct Bulk {
    platform::Receiver<BulkResult> rx;        // closed once the worker has ended
    std::shared_ptr<std::atomic<bool>> stop;  // read by the worker before each file
    std::size_t total = 0;                    // files given to the worker
    std::size_t done = 0;                     // results received, successes and failures
};

// A library loader's result: the library or the error text.
using LibraryResult = std::expected<library::Library, std::string>;

// The sound window's state while it is open.
struct AudioWindowState {
    engine::AudioConfig config;                  // being edited
    std::vector<engine::DeviceInfo> outputs;
    std::vector<engine::DeviceInfo> inputs;
    std::optional<std::string> error;            // of the last failed apply
};

// The last result of starting or stopping a recording, for the status line.
struct RecMessage {
    std::string text;
    std::optional<std::filesystem::path> path;  // present: the file can be revealed
};

// How long a stop waits for the writer to finish the file before leaving it to finish in the
// background: the few tens of milliseconds of a plain stop fit, a copy of the file does not.
inline constexpr std::chrono::milliseconds STOP_GRACE{50};

// What the status line says of a recording whose file is still being finished.
RecMessage rec_finishing_message(const std::filesystem::path& path);

// What the status line says of a finished recording: where its file is, what it holds when a
// write error stopped it early, or why nothing of it could be kept.
RecMessage rec_result_message(const std::expected<recorder::Kept, std::string>& finished);

// What became of the self-test's screenshot: absent until the window shell hands the picture
// over, then saved, or why not in French. Shared with the shell's callback, which may run after
// the App is gone.
using CaptureShot = std::shared_ptr<std::optional<std::expected<void, std::string>>>;

// The self-test run: where its screenshot goes and when it started, its clock, where its
// diagnostic lines go and how it ends (tests replace the last three).
struct Capture {
    std::string path;
    std::chrono::steady_clock::time_point started;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    // The screenshot, once asked for: when (seconds since `started`) and what became of it.
    std::optional<float> shot_asked_at;
    CaptureShot shot = std::make_shared<CaptureShot::element_type>();
    std::function<void(const std::string&)> diagnostics = [](const std::string& line) {
        std::fputs(line.c_str(), stderr);
    };
    // Ends the process at once with the given code (0 once the script has run through, 1 when it
    // could not), without destroying the App: the recording is already finished and nothing is to be
    // saved.
    std::function<void(int)> end = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
};

// What a file saved from the menus is (App::exports).
enum class Export : std::uint8_t { Configuration, Mapping };

class App final : public platform::Application {
public:
    // This program's mark on the settings folder (config/leftovers.h), held until every file it
    // writes there is written: the fields below go first, the memory's saver among them.
    config::FolderMark settings_folder_mark;

    // Audio engine and mixer
    std::optional<engine::Engine> engine;          // absent when no engine could start
    std::optional<std::string> engine_error;       // why no engine runs
    platform::AudioHost* audio_host = nullptr;     // the device layer the engine starts on, which
                                                   // the sound window lists; outlives the App
    float crossfader = 0.0f;                       // 0 = all A .. 1 = all B
    float master = 0.9f;                           // linear master gain 0..1.2
    float cue_mix = 0.5f;                          // share of the master in the headphones
    float cue_volume = 0.8f;                       // headphone gain 0..1
    float input_gain = 1.0f;                       // linear gain of the audio input
    bool input_to_master = false;
    std::optional<AudioWindowState> audio_window_state;  // absent: the sound window is closed

    // Decks and loading
    std::array<Deck, 2> decks{};                   // 0 = deck A, 1 = deck B
    std::array<std::uint64_t, 2> load_generation{};
    platform::Sender<AnalysisResult> analysis_tx;  // copied into every load thread
    platform::Receiver<AnalysisResult> analysis_rx;  // drained each frame
    // How long a deck's load waits for its cover before the track lands without it; the cover then
    // comes when it is decoded (Deck::late_cover).
    std::chrono::milliseconds cover_wait = analysis::COVER_WAIT;
    bool auto_match = true;                        // "Caler la suivante"

    // The settings file, held here from start-up and written away from the frame. Every setting is
    // read from and changed through it.
    config::Settings settings;
    // The configuration and mapping files the DJ saves from the menus, written away from the frame;
    // the frame says each outcome in the status (closing.cpp).
    config::FileSaves<Export> exports;

    // Library, browsing and analysis memory
    std::optional<library::Library> library;
    std::optional<platform::Receiver<LibraryResult>> library_rx;  // present while a library loads
    std::shared_ptr<scan::Progress> scan_progress;  // present while a folder scan runs
    std::uint64_t library_generation = 0;          // raised each time a library is installed; track
                                                   // indices held elsewhere (drags) carry it
    std::size_t selected_playlist = 0;             // 0 = all tracks
    std::optional<std::size_t> selected_track;
    std::optional<std::size_t> scroll_to_row;      // row of `filtered` to bring into view
    std::string search;
    std::vector<std::size_t> filtered;             // track indices shown
    bool filter_dirty = true;
    covers::Covers covers;                         // the rows' cover thumbnails; loader started by create
    memory::Memory memory;
    memory::Saver memory_saver;                    // writes `memory` away from the frame
    std::optional<Bulk> bulk;                      // absent: no bulk analysis runs
    std::string status;                            // one-line status shown with the library
    // Shown before the status of the source now loading, until its result arrives; dropped by the
    // next opening action (start-up: the command-line path that was not found).
    std::optional<std::string> source_note;

    // Simple playback
    std::optional<Queue> queue;                    // absent: no simple playback runs
    float fade_secs = 0.0f;                        // crossfade length, seconds (0 = cut)

    // MIDI
    midi::Midi midi;                               // connections, map, learn target, lamps
    bool midi_window_open = false;
    bool learn_mode = false;
    bool pitch_up_faster = false;                  // a MIDI pitch fader moved up makes the deck faster

    // Recording
    std::optional<recorder::Recording> recording;
    // A stopped recording whose writer still finishes the file (a copy to bring it back may take
    // seconds); taken by the frame once it has ended. No new recording starts meanwhile.
    std::optional<recorder::Recording> finishing;
    std::optional<RecMessage> rec_message;
    recorder::Format rec_format = recorder::Format::Wav44;
    // How a recording whose folder vanished is copied back (tests put slow ones here).
    recorder::CopyRange rec_copy = recorder::copy_range;

    // Interface and self-test
    bool close_asked = false;                      // the window was asked to close (may_close)
    // The writes that failed since the close was asked, as the status said them: the close is
    // given up once everything has ended, so that the DJ reads them (may_close).
    std::vector<std::string> close_failures;
    bool close_given_up_now = false;               // may_close gave the close up (close_given_up)
    platform::Texture logo;                        // texture "robot"
    bool ctrl_click = false;                       // a Ctrl+primary press was turned into a secondary one
    std::optional<Capture> capture;                // present only under QUENZO_CAPTURE
    std::uint8_t capture_step = 0;
    // Frames follow at once until then, input or not: the engine acts on a command a device period
    // or more after it was sent, and the frame that took a controller message drew the MIDI window
    // and the learn banners before taking it. Pushed on by `send` and by the MIDI input step.
    std::chrono::steady_clock::time_point settle_until{};
    // The file dialogs the panels open (tests put fakes here).
    std::unique_ptr<platform::desktop::Dialogs> dialogs = platform::desktop::desktop_dialogs();
    // Folders of the last configuration file and the last mapping file chosen in a dialog, where
    // the next such dialog starts; this run only.
    std::optional<std::filesystem::path> config_folder;
    std::optional<std::filesystem::path> mapping_folder;

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // Finishes a running recording, then releases the engine first (its device streams stop
    // before anything else goes) and the other fields in a fixed order.
    ~App() override;

    // Builds the application before the first frame: theme, engine on `host` (which must outlive
    // the App), channels, logo, memory, settings, music source, first engine commands.
    // `argument`: the first command-line argument, if any.
    static std::unique_ptr<App> create(platform::Context& context, platform::AudioHost& host,
                                       const std::optional<std::filesystem::path>& argument);

    // Ctrl+primary presses, and their releases, become secondary-button events.
    void raw_input_hook(std::vector<platform::PointerEvent>& events) override;

    // The per-frame update.
    void ui(platform::Context& context) override;

    // How loud `deck` is in the master: cos (A) or sin (B) of crossfader × π/2 times the deck's
    // fader while the deck plays; −1 when it does not play or no engine runs.
    [[nodiscard]] float audibility(std::size_t deck) const;

    // Deck actions. `deck` is 0 or 1.
    // The single door to the engine: hands `cmd` to the engine, or drops it (releasing what it
    // carries here) when no engine runs. Frames then follow for a while (`settle_until`).
    void send(engine::Cmd cmd);
    // CUE: on a playing deck, stops it and returns to the CUE point; on a stopped deck, returns to
    // the CUE point when within a frame of it, else sets the CUE point here. On a loading deck it
    // only takes back a pending start (Deck::autoplay). Ends simple playback.
    void cue(std::size_t deck);
    // Play / pause of a deck with a loaded track; ends simple playback. On a loading deck, play /
    // pause of the coming track: a pending start (Deck::autoplay) is asked for or taken back, and
    // nothing goes to the engine, which still holds the previous track.
    void play(std::size_t deck);
    // Hot-cue pad `slot` (0..3) of a deck with a loaded track: jumps to the stored cue (ending
    // simple playback), or stores the current position in the empty slot and remembers it.
    void hot_cue(std::size_t deck, std::size_t slot);
    // A loop of `beats` beats snapped to the beat grid at the current position (behind it in
    // reverse); the same length again leaves the loop and forgets a pending IN point. Nothing while
    // the deck loads.
    void beat_loop(std::size_t deck, double beats);
    // Leaves the deck's loop, beat or manual, and forgets a pending IN point. Nothing while the deck
    // loads (the load leaves every loop).
    void leave_loop(std::size_t deck);
    // Sets the deck's pitch so that its tempo equals the other deck's effective tempo.
    // Return: false (nothing changed) when either deck has no tempo or loads.
    bool match_tempo(std::size_t deck);
    // Seeks the deck so that its beat phase equals the other (playing, forward) deck's; nothing
    // while either deck loads.
    void match_phase(std::size_t deck);
    // The pitch set by hand (fader, controller, the 0 button): SYNC goes off, a running glide
    // stops, and the speed is sent unless the deck has that pitch already. Nothing while the deck
    // loads (the load keeps the pitch, but the speed it sends is the coming track's).
    void set_pitch(std::size_t deck, double pitch);
    // The glide button: a running glide stops where it has brought the speed; otherwise a pitch
    // other than 0 glides back to it over `Deck::glide_secs`, SYNC off. Nothing while the deck loads.
    void glide(std::size_t deck);
    // Reverse on or off. Nothing while the deck loads: the load turns the deck forward again.
    void toggle_reverse(std::size_t deck);
    // Key lock on or off; the deck's time-stretcher is built here, once per run, and handed over.
    void set_keylock(std::size_t deck, bool on);
    // Stores the deck's tempo, first beat, key and hot cues in the analysis memory under its file,
    // and saves the memory when that changed anything. Nothing while the deck loads: its file is
    // already the new one while the analysis is still the previous track's.
    void remember(std::size_t deck);

    // Track loading and bulk analysis.
    // Starts loading library track `track` onto `deck` on a loader thread, whose result a later
    // frame installs. Refused, with a status text, while the deck plays, unless `force` (simple
    // playback), which stops the deck first. Nothing without a library.
    // Pre: `track` indexes the library's tracks.
    void load_into(std::size_t deck, std::size_t track, const platform::Context& context, bool force);
    // Starts analysing, on one worker thread, every shown track with a local file that the analysis
    // memory does not know yet, replacing a running job. Nothing without a library.
    void bulk_start(const platform::Context& context);

    // Simple playback (simple_playback.cpp). A list plays one track after another on alternating
    // decks; the frame's tick (queue_tick) preloads the next track and advances at the end.
    // Plays the items of `items` that have a local file, from the first one equal to `start`
    // (from the first item when `start` is absent or not among them), replacing a running list;
    // both decks stop, leave their loops and drop a pending start. Nothing without a library; a
    // status text when no item has a local file.
    void queue_start(std::string name, const std::vector<std::size_t>& items, std::optional<std::size_t> start,
                     const platform::Context& context);
    // Pauses or resumes the running list (both decks during a crossfade); while the list's track
    // loads, asks for it to start when it lands or takes that back (Deck::autoplay), the engine
    // still holding the previous track. Without a list, plays the shown list from the selected
    // track (queue_shown_list).
    void queue_play_pause(const platform::Context& context);
    // Whether the running list plays: its deck plays or starts when its track lands, or, during a
    // crossfade, the outgoing deck plays on. What the list's play button and lamp show; false
    // without a list.
    [[nodiscard]] bool queue_playing() const;
    // Plays the shown list (`filtered`) from `start`, named "Recherche « … »" after the search when
    // there is one, else after the shown playlist: the browser's "play from here" and the queue bar.
    void queue_shown_list(std::optional<std::size_t> start, const platform::Context& context);
    // More than 3 s into the current track: plays it again from its start; otherwise plays the
    // previous item (the first one again on the first item). Nothing without a list.
    void queue_prev(const platform::Context& context);
    // Plays the next item at once, ending a crossfade. Nothing without a list or on its last item.
    void queue_next(const platform::Context& context);
    // Ends the list and stops both decks. Nothing without a list.
    void queue_stop();
    // Ends the list, if one runs, and leaves the decks as they are, but for a track still loading
    // for the list, which will not start when it lands. A start asked for by hand, without a list,
    // stays. Whatever ends or replaces a list ends it here: its stop, its last track's end, a new
    // list, a deck taken over by hand.
    void queue_end();

    // The library browser in the left panel: opens sources, searches, picks a playlist, selects,
    // loads or drags tracks, starts and stops the bulk analysis (ui/library_panel.cpp).
    void library_panel(platform::Context& context);

    // Rebuilds `filtered` from the library, the selected playlist and the search text, then
    // clears `filter_dirty`.
    void refilter();

    // Music sources. Each starts a loader thread whose result replaces the library in a later
    // frame; a newer opening drops the result of an earlier one. `repaint` wakes the window when
    // the result is sent.
    // Scans `folder`; shows "Scan de {}…", saves it as the source (`source` = dossier).
    void open_folder(const std::filesystem::path& folder, platform::Repainter repaint);
    // Reads the library export `file`; shows "Lecture de {}…", saves it as the source (xml).
    void open_library(const std::filesystem::path& file, platform::Repainter repaint);
    // A folder (links followed) with open_folder, anything else with open_library: the start-up
    // source, a configuration import's source, the browser's reload of Library::source.
    void open_source(const std::filesystem::path& source, platform::Repainter repaint);

    // Starts or stops the recording of the master.
    void rec_toggle();
    // Pre: a recording runs. Detaches it from the engine and lets its writer finish the file, waiting
    // at most STOP_GRACE: a file finished by then is reported in `rec_message` at once; otherwise
    // the recording goes to `finishing`, the status says so and the frame reports it once done.
    void stop_recording();
    // The shell asks before closing the window, and again at each frame while the answer is no
    // (closing.cpp): stops a running recording, hands over the graphic EQs not yet written, and
    // says no while a recording's file is being finished or the analysis memory, the settings or
    // the MIDI map is still being written, so that nothing is lost; the window keeps drawing
    // meanwhile and its status line says what the close waits for (`close_asked`). Once all has
    // ended, a write that failed since the close was asked gives the close up: the status line
    // says which and how, and a new request closes the window.
    bool may_close() override;
    bool close_given_up() override;

    // Configuration files and the graphic EQs' settings (configuration.cpp, geq_settings.cpp).
    // Reads both decks' graphic EQs from the settings (a deck without a saved one keeps its own)
    // and sends each to the engine, saved or not.
    void load_geq_settings();
    // Re-applies the settings after a configuration replaced them, in this order: the saved sound
    // routing (only while no recording runs and an engine runs; a failure is ignored), the MIDI
    // connections (the map is the caller's to replace), the MIDI pitch direction, the recording
    // format, the crossfade length, the graphic EQs, and the saved music source (none, or a missing
    // one, keeps the library).
    // Nothing else changes: decks, mixer, the library selection.
    void apply_settings(platform::Context& context);
    // The CONFIG button, placed next in `tools`, and its menu: the whole configuration saved to a
    // file or opened from one (app/configuration.h), then the MIDI map alone (midi_file_buttons).
    void config_menu(ui::RightToLeft& tools, platform::Context& context);

    // The self-test's script (self_test.cpp), once per frame while `capture` is present: asks for
    // the next frame, then runs the next step when its moment has come.
    void capture_script(platform::Context& context);

    // Whether deck `deck` plays: an engine runs and it plays as the commands sent so far leave it
    // (engine::Engine::playing), not a block late.
    [[nodiscard]] bool deck_playing(std::size_t deck) const;
    // Deck `deck`'s position as heard, in track frames, of the track that the play state is of: a
    // load or a seek counts from the moment it is sent (engine::Engine::position); 0 when no engine
    // runs.
    [[nodiscard]] double deck_position(std::size_t deck) const;

    // MIDI learn, for every control that has a MIDI action; call right after drawing the control.
    // In learn mode a primary click, a press, a drag or a secondary click on the control makes
    // `action` the learn target, and the returned response is neutralised (no click, hold, drag or
    // change), so the control must not act on it. A control that edits a value in place therefore
    // edits a copy and writes it back only when the returned response says `changed`. Draws the
    // learn overlay (outline, bound dot, target frame) above every panel.
    // Main thread, inside a frame, in the window that drew the control.
    theme::Response learn_select(theme::Response response, const midi::Action& action);
    // learn_select, then the control's MIDI menu (midi_items), opened by a secondary click on it:
    // for a control that takes clicks, only outside learn mode; for a control that senses drags
    // only (`Response::drag_only`: knobs, faders), also in learn mode.
    theme::Response learnable(theme::Response response, const midi::Action& action);
    // The items of a control's MIDI menu, drawn into the menu being built: the title, the binding,
    // learn or relearn, and forget. Controls with a menu of their own end it with these.
    void midi_items(const midi::Action& action);
    // Inside a menu, one under the other: "Enregistrer le mapping MIDI…" and "Ouvrir un mapping
    // MIDI…", each closing the menu and asking for a file through `dialogs` (the frame waits for
    // the answer), then saving the map there or opening the file in its place (app/midi_mapping.h).
    void midi_file_buttons();

    // Panels of the centre, drawn by its columns each frame (src/ui/). `deck` is 0 or 1.
    // The deck's header: which deck is heard, the cover, the title, artist and album.
    void deck_header(std::size_t deck);
    // The waveform view of deck `deck`, `height` high across the available width: the track around
    // its play position, zoomed by the wheel (Deck::zoom) and scrubbed by dragging; a library track
    // dropped on it loads onto the deck. The jog wheel's learn target.
    void waveform(std::size_t deck, float height, platform::Context& context);
    // Below the waveform: the overview strip of the whole track and the rows of deck controls.
    void deck_controls(std::size_t deck);
    // Below the deck controls: the deck's delay, echo and flanger, switched and dosed; one Cmd::Fx per
    // frame in which they changed (none in learn mode).
    void fx_panel(std::size_t deck);
    // At the bottom of the deck column: the sixteen-band graphic EQ, edited by pressing and dragging
    // over the band analyser, with presets and its on switch. Each change sends Cmd::Geq and sets
    // Deck::geq_dirty.
    void geq_panel(std::size_t deck);
    // The mixer column: channel strips, crossfader, master, headphones and input.
    void mixer();
    // Highlights `zone` while a library track is dragged over it and loads the track onto `deck`
    // when it is dropped there. Pre: zone.id is not 0 and names this zone alone.
    void drop_zone(const theme::Response& zone, std::size_t deck, platform::Context& context);

    // The recorder's group at the right end of the top bar, laid out leftwards in `tools`
    // (src/ui/rec_controls.cpp): the record button, then the MIDI, LEARN, SON… and format tools,
    // disabled while recording.
    void rec_controls(ui::RightToLeft& tools);
    // Simple playback's bar in the library browser (src/ui/queue_bar.cpp): the running list with
    // its buttons, or a button that plays the shown list; and the fade choice, written to the
    // settings when it changes.
    void queue_bar(const platform::Context& context);
    // The track information panel on the right (src/ui/info_panel.cpp): what plays now, with its
    // cover, and the album of the selected (or playing) track, whose rows select, load onto a deck
    // by a double-click, or play as a list.
    void info_panel(const platform::Context& context);
};

}  // namespace app
