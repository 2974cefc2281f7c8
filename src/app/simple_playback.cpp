// Simple playback ("Lecture simple"): a list of library tracks plays unattended, the current track
// on one deck while the next one waits loaded on the other; near the end of the current track the
// other deck starts and the crossfader glides over to it in App::fade_secs, or, with no fade, cuts
// over once the track has ended. The actions run when the user or a controller acts; the tick runs
// once per frame. Main thread.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/app.h"
#include "app/frame_steps.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// Played time after which "previous" starts the current track again instead.
constexpr double RESTART_AFTER_SECS = 3.0;
// The render shows a track that has just landed on a deck from its next block on; after this long
// the deck's published state is the new track's however slowly the device calls.
constexpr auto LANDING_TIME = std::chrono::milliseconds(500);
// A key-locked deck is heard behind its position by its time-stretcher's latency (a few thousand
// frames), so it stops at the end of its track with its heard position that much before the end.
constexpr double KEYLOCK_END_SECS = 0.5;

// `text` without the white space (Unicode) at either end.
std::string_view trim(std::string_view text) {
    const char* s = text.data();
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t first = 0;
    while (first < length) {
        std::int32_t at = first;
        UChar32 c;
        U8_NEXT(s, at, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        first = at;
    }
    std::int32_t last = length;
    while (last > first) {
        std::int32_t at = last;
        UChar32 c;
        U8_PREV(s, 0, at, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        last = at;
    }
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

// Makes item `index` the current one and plays it from its start on the current deck, which
// stops the other deck and ends a crossfade: what previous and next do.
void play_item(App& app, std::size_t index, const platform::Context& context) {
    Queue& q = *app.queue;
    q.pos = index;
    q.fade.reset();
    q.paused = false;
    const std::size_t d = q.deck;
    app.send(engine::Cmd::Play{1 - d, false});
    app.load_into(d, q.items[index], context, true);
    // Set after the load, which clears it; the load result starts the deck.
    app.decks[d].autoplay = true;
}

// Whether the end of the current track can be believed: the render has shown the track that
// landed on the current deck (it plays, or stands before its end), or long enough has passed.
bool heard(App& app, double p, double end, bool playing, Clock::time_point now) {
    Queue& q = *app.queue;
    const std::uint64_t load = app.load_generation[q.deck];
    if (!q.watch || q.watch->deck != q.deck || q.watch->load != load) q.watch = QueueWatch{q.deck, load, now, false};
    QueueWatch& watch = *q.watch;
    if (!watch.heard) watch.heard = !app.engine || playing || p < end || now - watch.since >= LANDING_TIME;
    return watch.heard;
}

// Starts the other deck on the next item, by cut or with a fade. Only once the other deck holds
// the next item, loaded; until then nothing happens, and the tick tries again next frame.
void advance(App& app, bool fade, Clock::time_point now) {
    Queue& q = *app.queue;
    const std::size_t o = 1 - q.deck;
    const Deck& other = app.decks[o];
    if (other.track != q.items[q.pos + 1] || !other.loaded || other.loading) return;
    // The deck may have held the item before the list came to it (a list played again, a track
    // loaded by hand) and stand anywhere in it, at its end even: it starts from its cue point, as
    // a track that has just landed does.
    app.send(engine::Cmd::Seek{o, other.cue_point});
    app.send(engine::Cmd::Play{o, true});
    ++q.pos;
    q.deck = o;
    // The outgoing deck plays on to its end, where the engine stops it.
    const auto target = static_cast<float>(o);
    if (!fade || app.fade_secs <= 0) {
        app.crossfader = target;
        app.send(engine::Cmd::Crossfader{target});
    } else {
        q.fade = QueueFade{now, app.crossfader, target};
    }
}

}  // namespace

void App::queue_start(std::string name, const std::vector<std::size_t>& items, std::optional<std::size_t> start,
                      const platform::Context& context) {
    if (!library) return;
    std::vector<std::size_t> kept;
    kept.reserve(items.size());
    for (const std::size_t item : items) {
        if (item < library->tracks.size() && library->tracks[item].path) kept.push_back(item);
    }
    if (kept.empty()) {
        status = "Rien à lire : aucun fichier local dans cette liste.";
        return;
    }
    std::size_t pos = 0;
    if (start) {
        if (const auto found = std::find(kept.begin(), kept.end(), *start); found != kept.end()) {
            pos = static_cast<std::size_t>(found - kept.begin());
        }
    }
    for (std::size_t d = 0; d < 2; ++d) {
        send(engine::Cmd::Play{d, false});
        decks[d].autoplay = false;  // a track loading by hand lands stopped
        decks[d].loop_range.reset();
        decks[d].loop_beats.reset();
        decks[d].loop_in.reset();
        send(engine::Cmd::Loop{d, std::nullopt});
    }
    queue_end();  // a running list is replaced
    queue = Queue{std::move(name), std::move(kept), std::nullopt, pos, 0, false, std::nullopt};
    load_into(0, queue->items[pos], context, true);
    // The load result starts deck A and moves the crossfader fully to it.
    decks[0].autoplay = true;
}

bool App::queue_playing() const {
    if (!queue) return false;
    const std::size_t d = queue->deck;
    return deck_playing(d) || start_pending(decks[d]) || (queue->fade && deck_playing(1 - d));
}

void App::queue_play_pause(const platform::Context& context) {
    if (queue) {
        const std::size_t d = queue->deck;
        Deck& deck = decks[d];
        // A track that failed to load left the engine the previous one: nothing to play.
        if (!deck.loaded && !deck.loading) return;
        const bool play = !queue_playing();
        queue->paused = !play;
        if (deck.loading) {
            // The engine still holds the previous track: the coming one starts when it lands, or not.
            deck.autoplay = play;
        } else {
            send(engine::Cmd::Play{d, play});
        }
        if (queue->fade) send(engine::Cmd::Play{1 - d, play});
        return;
    }
    queue_shown_list(selected_track, context);
}

void App::queue_shown_list(std::optional<std::size_t> start, const platform::Context& context) {
    std::string name;
    if (const std::string_view words = trim(search); !words.empty()) {
        name = fmt::format("Recherche « {} »", words);
    } else if (library && !library->playlists.empty()) {
        name = library->playlists[std::min(selected_playlist, library->playlists.size() - 1)].name;
    }
    queue_start(std::move(name), filtered, start, context);
}

void App::queue_prev(const platform::Context& context) {
    if (!queue) return;
    const std::size_t d = queue->deck;
    const Deck& deck = decks[d];
    const double rate = deck.loaded && deck.loaded->audio ? deck.loaded->audio->rate : 44100.0;
    // A track still loading has not played yet; the position is the previous track's.
    const double played = deck.loading ? 0.0 : deck_position(d) / rate;
    const std::size_t target = played > RESTART_AFTER_SECS ? queue->pos : queue->pos - (queue->pos > 0 ? 1 : 0);
    if (target < queue->items.size()) play_item(*this, target, context);
}

void App::queue_next(const platform::Context& context) {
    if (!queue || queue->pos + 1 >= queue->items.size()) return;
    play_item(*this, queue->pos + 1, context);
}

void App::queue_end() {
    if (!queue) return;
    queue.reset();
    // A track still loading for the list stays where it lands.
    for (Deck& deck : decks) deck.autoplay = false;
}

void App::queue_stop() {
    if (!queue) return;
    queue_end();
    send(engine::Cmd::Play{0, false});
    send(engine::Cmd::Play{1, false});
}

void queue_tick(App& app, const platform::Context& context, std::chrono::steady_clock::time_point now) {
    if (!app.queue) return;
    Queue& q = *app.queue;
    const std::size_t d = q.deck;
    const std::size_t o = 1 - d;
    const std::optional<std::size_t> next =
        q.pos + 1 < q.items.size() ? std::optional<std::size_t>(q.items[q.pos + 1]) : std::nullopt;

    // The crossfade under way moves on by the time elapsed, linearly.
    if (q.fade) {
        const double t =
            app.fade_secs > 0 ? std::chrono::duration<double>(now - q.fade->start).count() / app.fade_secs : 1.0;
        app.crossfader = q.fade->from + static_cast<float>(std::min(t, 1.0)) * (q.fade->to - q.fade->from);
        app.send(engine::Cmd::Crossfader{app.crossfader});
        if (t >= 1) q.fade.reset();
    }

    // The next item waits, loaded, on the other deck once that deck is free.
    if (next && !q.fade) {
        const Deck& other = app.decks[o];
        if (!app.deck_playing(o) && !other.loading && other.track != next) app.load_into(o, *next, context, true);
    }

    const Deck& current = app.decks[d];
    if (!current.loaded || !current.loaded->audio || current.loading) return;
    const auto frames = static_cast<double>(current.loaded->audio->frames);
    const auto rate = static_cast<double>(current.loaded->audio->rate);
    const double speed = 1 + current.pitch;
    const double p = app.deck_position(d);
    const bool playing = app.deck_playing(d);

    // The engine stops a deck at the end of its track.
    double end = frames - 2;
    if (current.keylock) end -= KEYLOCK_END_SECS * rate * speed;
    const bool shown = heard(app, p, end, playing, now);
    if (!q.paused && !playing && p >= end && shown) {
        if (next) {
            advance(app, false, now);
        } else {
            app.queue_end();
            app.status = "Lecture simple terminée.";
        }
        return;
    }

    // Near the end, the next track starts so that the fade ends with this one, at its current speed.
    if (app.engine && app.fade_secs > 0 && playing && next && (frames - p) / rate / speed <= app.fade_secs) {
        advance(app, true, now);
    }
}

}  // namespace app
