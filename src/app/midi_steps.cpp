// Controller input turned into the effects of the on-screen controls, the jog and nudge bends, and
// the controller's lamps kept in step with the decks. Main thread, inside a frame.

#include "app/midi_steps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <variant>

#include "app/frame_steps.h"
#include "engine/cmd.h"

namespace app {
namespace {

using midi::Action;

// Jog: the accumulator decays by this much per frame and stops below JOG_REST; each accumulated
// step bends the speed by JOG_BEND, within ±JOG_BEND_MAX. A stopped deck moves JOG_SEEK_SECONDS
// per step instead.
constexpr double JOG_DECAY = 0.8;
constexpr double JOG_REST = 0.05;
constexpr double JOG_BEND = 0.004;
constexpr double JOG_BEND_MAX = 0.12;
constexpr double JOG_SEEK_SECONDS = 0.01;
constexpr double BEND_EPSILON = 1e-6;
constexpr double NUDGE = 0.04;
// The crossfader's presets and the master fader's top.
constexpr float CROSS_MID = 0.5f;
constexpr float MASTER_TOP = 1.2f;

// EQ gain of a fader at v in 0..1: −26 dB at the bottom, 0 at the middle, +6 dB at the top.
float eq_gain(float v) {
    return v < 0.5f ? 52.0f * v - 26.0f : (v - 0.5f) * 12.0f;
}

// Graphic-EQ gain of a fader at v: ±12 dB on the nearest half decibel.
float geq_gain(float v) {
    const float g = (2.0f * v - 1.0f) * 12.0f;
    return std::round(2.0f * g) / 2.0f;
}

// Row `row` of the list becomes the selection and is brought into view.
void select_row(App& app, std::size_t row) {
    app.selected_track = app.filtered[row];
    app.scroll_to_row = row;
}

// The selection's row in the list, −1 when nothing shown is selected.
long selected_row(const App& app) {
    if (!app.selected_track) return -1;
    const auto found = std::find(app.filtered.begin(), app.filtered.end(), *app.selected_track);
    return found == app.filtered.end() ? -1 : static_cast<long>(found - app.filtered.begin());
}

// The selection moves `step` rows from its row (from just before the first row when nothing shown
// is selected), held within the list.
void browse(App& app, long step) {
    if (app.filtered.empty()) return;
    const long target = selected_row(app) + step;
    const long last = static_cast<long>(app.filtered.size()) - 1;
    select_row(app, static_cast<std::size_t>(target < 0 ? 0 : std::min(target, last)));
}

void press(App& app, platform::Context& context, const Action& action) {
    const std::size_t d = action.deck();
    const std::size_t i = action.index();
    Deck& deck = app.decks[d];
    switch (action.kind()) {
    case Action::Play: app.play(d); break;
    case Action::Cue: app.cue(d); break;
    case Action::HotCue: app.hot_cue(d, i); break;
    case Action::Loop: app.beat_loop(d, LOOP_BEATS[i]); break;  // the same loop again leaves it
    case Action::KeyLock: app.set_keylock(d, !deck.keylock); break;
    case Action::Load:
        if (!app.selected_track) break;
        app.queue_end();  // a track chosen by hand ends simple playback
        app.load_into(d, *app.selected_track, context, false);
        break;
    case Action::Sync:
        if (deck.sync) {
            deck.sync = false;
        } else if (app.match_tempo(d)) {
            app.match_phase(d);
            deck.sync = true;
        }
        break;
    case Action::Pfl:
        deck.pfl = !deck.pfl;
        app.send(engine::Cmd::Pfl{d, deck.pfl});
        break;
    case Action::Reverse: app.toggle_reverse(d); break;
    case Action::PingPong:
        deck.ping_pong = !deck.ping_pong;
        app.send(engine::Cmd::PingPong{d, deck.ping_pong});
        break;
    case Action::LoopOff: app.leave_loop(d); break;
    case Action::Fx:
        deck.fx.on[i] = !deck.fx.on[i];
        app.send(engine::Cmd::Fx{d, deck.fx});
        break;
    case Action::PitchZero: app.set_pitch(d, 0.0); break;
    case Action::PitchGlide: app.glide(d); break;
    case Action::GeqOn:
        deck.geq_on = !deck.geq_on;
        app.send(engine::Cmd::Geq{d, deck.geq_gains, deck.geq_on});
        deck.geq_dirty = true;
        break;
    case Action::CrossA:
    case Action::CrossMid:
    case Action::CrossB:
        app.crossfader = action.kind() == Action::CrossA ? 0.0f : action.kind() == Action::CrossMid ? CROSS_MID : 1.0f;
        app.send(engine::Cmd::Crossfader{app.crossfader});
        break;
    case Action::ListPlay: app.queue_play_pause(context); break;
    case Action::ListPrev: app.queue_prev(context); break;
    case Action::ListNext: app.queue_next(context); break;
    case Action::ListStop: app.queue_stop(); break;
    // One row up or down; without a selection in the list, either goes to the first row.
    case Action::BrowseUp: browse(app, -1); break;
    case Action::BrowseDown: browse(app, 1); break;
    default: break;
    }
}

void set_level(App& app, const Action& action, float v) {
    const std::size_t d = action.deck();
    const std::size_t i = action.index();
    Deck& deck = app.decks[d];
    switch (action.kind()) {
    case Action::Pitch: {
        // Computed in single precision, as the fader's own value.
        const float x = app.pitch_up_faster ? 2.0f * v - 1.0f : 1.0f - 2.0f * v;
        app.set_pitch(d, static_cast<double>(x) * PITCH_RANGES[deck.pitch_range]);
        break;
    }
    case Action::Volume:
        deck.volume = v;
        app.send(engine::Cmd::Volume{d, v});
        break;
    case Action::Eq:
        deck.eq[i] = eq_gain(v);
        app.send(engine::Cmd::Eq{d, deck.eq});
        break;
    case Action::FxAmount:
        deck.fx.amount[i] = v;
        app.send(engine::Cmd::Fx{d, deck.fx});
        break;
    case Action::Geq:
    {
        deck.geq_gains[i] = geq_gain(v);
        app.send(engine::Cmd::Geq{d, deck.geq_gains, deck.geq_on});
        deck.geq_dirty = true;
        // A knob sends a message per step: it is written once it rests (geq_save).
        const auto now = std::chrono::steady_clock::now();
        if (!deck.geq_knob_first) deck.geq_knob_first = now;
        deck.geq_knob_last = now;
        break;
    }
    case Action::Crossfader:
        app.crossfader = v;
        app.send(engine::Cmd::Crossfader{v});
        break;
    case Action::Master:
        app.master = MASTER_TOP * v;
        app.send(engine::Cmd::Master{app.master});
        break;
    case Action::CueMix:
        app.cue_mix = v;
        app.send(engine::Cmd::CueMix{v});
        break;
    case Action::CueVolume:
        app.cue_volume = v;
        app.send(engine::Cmd::CueVolume{v});
        break;
    default: break;
    }
}

void step(App& app, const Action& action, std::int32_t n) {
    if (action.kind() == Action::Browse) {
        browse(app, n);
        return;
    }
    if (action.kind() != Action::Jog) return;
    const std::size_t d = action.deck();
    Deck& deck = app.decks[d];
    if (app.deck_playing(d)) {
        deck.jog += n;
    } else if (deck.loaded && !deck.loading) {  // a loading deck's track is the one that goes
        const double position = app.deck_position(d);
        app.send(engine::Cmd::Seek{d, position + n * JOG_SEEK_SECONDS * deck.loaded->audio->rate});
    }
}

}  // namespace

void midi_dispatch(App& app, platform::Context& context, const Action& action, const midi::Value& value) {
    if (action.deck_bound() && action.deck() >= app.decks.size()) return;
    if (const auto* button = std::get_if<midi::Button>(&value)) {
        if (action.kind() == Action::NudgeMinus || action.kind() == Action::NudgePlus) {
            const double nudge = action.kind() == Action::NudgeMinus ? -NUDGE : NUDGE;
            app.decks[action.deck()].midi_nudge = button->pressed ? nudge : 0.0;
            return;
        }
        if (button->pressed) press(app, context, action);
    } else if (const auto* absolute = std::get_if<midi::Absolute>(&value)) {
        set_level(app, action, absolute->value);
    } else if (const auto* relative = std::get_if<midi::Relative>(&value)) {
        step(app, action, relative->step);
    }
}

void midi_input(App& app, platform::Context& context) {
    const std::uint64_t taken = app.midi.taken;
    for (const auto& [action, value] : app.midi.poll()) midi_dispatch(app, context, action, value);
    // The MIDI window ("Reçu : …", a learned row) and the learn banners were drawn before this
    // message was taken: the frames after it show it.
    if (app.midi.taken != taken) settle(app);
}

void jog_bends(App& app, platform::Context& context) {
    for (std::size_t d = 0; d < app.decks.size(); ++d) {
        Deck& deck = app.decks[d];
        const double old = deck.jog;
        deck.jog = JOG_DECAY * old;
        if (std::abs(deck.jog) < JOG_REST) {
            deck.jog = 0;
        } else {
            context.request_repaint();
        }
        const double bend = std::clamp(old * JOG_BEND, -JOG_BEND_MAX, JOG_BEND_MAX);
        const double total = deck.button_nudge + deck.midi_nudge + bend;
        if (std::abs(total - deck.bend_sent) > BEND_EPSILON) {
            deck.bend_sent = total;
            app.send(engine::Cmd::Bend{d, total});
        }
    }
}

void controller_leds(App& app) {
    if (app.midi.port_names.empty()) return;
    app.midi.led(Action::ListPlay, app.queue_playing());
    for (const Action& action : Action::all()) {
        const Deck& deck = app.decks[action.deck()];
        const std::size_t i = action.index();
        bool lit = false;
        switch (action.kind()) {
        case Action::Play: lit = app.deck_playing(action.deck()) || start_pending(deck); break;
        case Action::Sync: lit = deck.sync; break;
        case Action::Pfl: lit = deck.pfl; break;
        case Action::KeyLock: lit = deck.keylock; break;
        case Action::Reverse: lit = deck.reverse; break;
        case Action::PingPong: lit = deck.ping_pong; break;
        case Action::HotCue: lit = deck.hot_cues[i].has_value(); break;
        case Action::Loop: lit = deck.loop_beats == LOOP_BEATS[i]; break;
        case Action::Fx: lit = deck.fx.on[i]; break;
        case Action::PitchGlide: lit = deck.gliding; break;
        case Action::GeqOn: lit = deck.geq_on; break;
        default: continue;  // no lamp
        }
        app.midi.led(action, lit);
    }
}

}  // namespace app
