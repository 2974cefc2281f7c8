// The named states of the screenshot tool. Add a row to picture another state.

#include <chrono>

#include "session.h"
#include "ui/panels.h"
#include "ui/sound_window.h"

#include <memory>

#include "platform/channels/channel.h"
#include "scan/progress.h"

namespace shots {
namespace {

// The generated library with playlists, two of them in a folder.
void with_playlists(library::Library& library) {
    auto& lists = library.playlists;
    lists.push_back({"Soirées", {}, 0, true});
    lists.push_back({"Samedi soir", {0, 3, 6, 9, 12}, 1, false});
    lists.push_back({"Apéro", {1, 4, 7}, 1, false});
    lists.push_back({"Favoris", {2, 5, 8, 11}, 0, false});
}

// Remembered keys, a search and a selection over the generated library.
void browsing(app::App& app) {
    // The three files: A minor (8A), D major (10B), E minor (9A).
    const std::uint8_t keys[] = {21, 2, 16};
    for (std::size_t i = 0; i < 3; ++i) {
        memory::Memo memo;
        memo.bpm = static_cast<double>(*app.library->tracks[i].bpm);
        memo.key = keys[i];
        app.memory.put(*app.library->tracks[i].path, memory::Entry{0, memo});
    }
    app.search = "nuit";
    app.filter_dirty = true;
    for (std::size_t i = 0; i < app.library->tracks.size(); ++i) {
        if (app.library->tracks[i].title == "Train de nuit") app.selected_track = i;
    }
}

// A folder scan a third of the way through, its loader still to answer.
void scanning(app::App& app) {
    static platform::Sender<app::LibraryResult> loader;  // kept open: the scan is still running
    auto [tx, rx] = platform::channel<app::LibraryResult>();
    loader = std::move(tx);
    app.library_rx = std::move(rx);
    app.scan_progress = std::make_shared<scan::Progress>();
    app.scan_progress->total = 1250;
    app.scan_progress->done = 412;
    app.status = "Scan de /home/dj/Musique…";
}

// Deck A's key is the list's reference.
void browsing_keys(app::App& app) {
    if (app.decks[0].loaded) app.decks[0].loaded->key = 21;
}

}  // namespace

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
        // Both decks in full use: A loops four beats, glides back to normal speed with key lock on
        // and is zoomed in; B loops between IN and OUT and is zoomed out; hot cues on both.
        {"deck-full",
         {1600, 940},
         {open_library(), load(0, 0), load(1, 2), play(0), play(1), wait(2.0), change([](app::App& app) {
              const double a = app.deck_position(0) / 44100;
              const double b = app.deck_position(1) / 44100;
              app.decks[0].hot_cues = {a - 1.2, a + 0.6, std::nullopt, 31.0};
              app.decks[1].hot_cues = {1.0, b + 2.5, b + 9.0, 30.0};
              app.decks[0].zoom = 3;
              app.decks[1].zoom = 30;
              app.beat_loop(0, 4);
              app.decks[1].loop_in = (b - 2) * 44100;
              app.decks[1].loop_range = std::pair((b - 2) * 44100, (b + 3) * 44100);
              app.send(engine::Cmd::Loop{1, app.decks[1].loop_range});
              app.set_keylock(0, true);
              app.decks[0].pitch = 0.06;
              app.send(engine::Cmd::Rate{0, 1.06});
              app.decks[0].glide_secs = 16;
          }),
          wait(0.3), change([](app::App& app) {
              // As the glide button does, once the deck runs at its pitch.
              app.decks[0].gliding = true;
              app.send(engine::Cmd::Glide{0, 1.0, app.decks[0].glide_secs});
          }),
          wait(1.0)}},
        // Both decks playing with effects on and a curve on each graphic EQ over its moving analyser.
        {"fx-geq",
         {1600, 1200},
         {open_library(), load(0, 0), load(1, 1), change([](app::App& app) {
              app.decks[0].fx.on = {true, false, false};
              app.decks[0].fx.amount[0] = 0.35f;
              app.decks[1].fx.on = {false, true, true};
              app.decks[1].fx.flanger_sweep = 3;
              app.decks[0].geq_gains = {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0};
              app.decks[1].geq_gains = {-4, -4, -3, -1, 0, 0, 2, 4, 5, 4, 2, 0, -2, -5, -8, -10};
              app.decks[1].geq_on = false;
              for (std::size_t d : {0, 1}) {
                  app.send(engine::Cmd::Fx{d, app.decks[d].fx});
                  app.send(engine::Cmd::Geq{d, app.decks[d].geq_gains, app.decks[d].geq_on});
              }
              app.crossfader = 0.5f;
              app.send(engine::Cmd::Crossfader{app.crossfader});
          }),
          play(0), play(1), Step{[](Session& s) { s.move_to(ImVec2(4, 1196)); }}, wait(1.5)}},
        // The sound window over the decks: the 4-channel device with the headphones on its other pair,
        // under the error of an apply whose device had gone.
        {"sound-window",
         {1600, 940},
         {open_library(), load(0, 0), play(0), change([](app::App& app) {
              app::open_sound_window(app);
              auto& state = *app.audio_window_state;
              state.config.output = "ALSA:quenzo_gone";
              app::apply_sound_routing(app, state);
              state.config.output = "ALSA:quenzo_out4";
              state.config.output_pair = 0;
              state.config.cue = "";
              state.config.cue_pair = 1;
          }),
          wait(0.5)}},
        // Learn mode: every learnable control outlined in amber, the bound ones dotted, deck B's
        // fader waiting for a controller message under its banner.
        {"learn",
         {1600, 940},
         {open_library(), load(0, 0), load(1, 1), change([](app::App& app) {
              app.learn_mode = true;
              app.midi.map = midi::parse_map(
                  "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nCrossfader\t176\t0\t7\t0\nEq(0, 2)\t176\t0\t20\t0\n");
              app.midi.learn = midi::Action(midi::Action::Volume, 1);
          }),
          wait(0.3)}},
        // Learn mode on the graphic EQs: deck A's 400 Hz band waits for a controller message, framed
        // in amber; the other bands outlined, the bound ones dotted (two on A, one on B).
        {"learn-geq",
         {1600, 1200},
         {open_library(), load(0, 0), load(1, 1), change([](app::App& app) {
              app.decks[0].geq_gains = {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0};
              app.send(engine::Cmd::Geq{0, app.decks[0].geq_gains, app.decks[0].geq_on});
              app.learn_mode = true;
              app.midi.map = midi::parse_map("Geq(0, 2)\t176\t0\t21\t0\nGeq(0, 12)\t176\t0\t22\t0\n"
                                             "Geq(1, 9)\t176\t1\t23\t0\n");
              app.midi.learn = midi::Action(midi::Action::Geq, 0, 6);
          }),
          play(0), Step{[](Session& s) { s.move_to(ImVec2(4, 1196)); }}, wait(1.0)}},
        // The MIDI menu of deck A's cover, whose load is bound to a note.
        {"midi-menu",
         {1600, 940},
         {open_library(), load(0, 0), change([](app::App& app) {
              app.midi.map = midi::parse_map("Load(0)\t144\t0\t36\t0\n");
          }),
          secondary_click_cover(0), wait(0.2)}},
        // The MIDI window over the decks: a connected controller, a few bindings, the last message
        // received and one row waiting for a control.
        {"midi-window",
         {1600, 940},
         {open_library(), load(0, 0), load(1, 1), change([](app::App& app) {
              app.midi.port_names = {"Console DJ MIDI 1"};
              app.midi.map = midi::parse_map(
                  "Play(0)\t144\t0\t11\t0\nCue(0)\t144\t0\t12\t0\nSync(0)\t144\t0\t88\t0\n"
                  "Jog(0)\t176\t0\t33\t1\nPitch(0)\t224\t0\t0\t0\nVolume(0)\t176\t0\t19\t0\n");
              app.midi.last_message = "CC 19 · canal 1 · valeur 96";
              app.midi.learn = midi::Action(midi::Action::PitchZero, 0);
              app.midi_window_open = true;
          }),
          wait(0.3)}},
        // The library browser in use: a playlist tree with a folder, a search typed, a row selected,
        // deck A holding a track in A minor so that the compatible keys show in red, the covers read
        // in the background.
        {"browser", {1600, 940}, {open_library(with_playlists), change(browsing), load(0, 0), change(browsing_keys), wait(1.0)}},
        // The folder of the library scanned again: its progress in place of the status, the reload
        // button disabled meanwhile.
        {"scan", {1600, 940}, {open_library(), change(scanning), wait(0.3)}},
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
