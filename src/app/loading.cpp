// Track loading and bulk analysis: a track goes onto a deck in two halves, a loader thread that
// decodes and analyses the file and a later frame that installs the result; the tracks the engine
// gives back are released on the main thread; bulk analysis runs the same analysis over the shown
// list on one worker thread and stores what it finds in the analysis memory, whose failed saves
// the frame says.
//
// The loader and bulk threads never touch the App: they read copies of what they need and answer
// through channels that the frame drains.

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "app/app.h"
#include "app/closing.h"
#include "app/frame_steps.h"
#include "app/loading.h"
#include "memory/memo.h"
#include "platform/files/errno_text.h"

namespace app {

namespace {

// Decodes and analyses `path` (with the remembered values when known) and answers on `tx`. A result
// for a closed channel (the App is gone) is dropped here.
// A cover that comes after its track asks for a frame too, which hands it to the deck.
void load_track(std::size_t deck, std::uint64_t generation, const std::filesystem::path& path,
                const std::optional<analysis::Known>& known, std::chrono::milliseconds cover_wait,
                const platform::Sender<AnalysisResult>& tx, const platform::Repainter& repaint) {
    auto loaded = analysis::load_with(path, known, cover_wait);
    if (loaded && loaded->late_cover) loaded->late_cover->when_ended([repaint] { repaint.request(); });
    (void)tx.send(AnalysisResult{deck, generation, std::move(loaded)});
    repaint.request();
}

std::string cover_name(std::size_t deck) { return fmt::format("cover{}", deck); }

// Why a load onto a playing deck is refused, per deck.
constexpr std::array<std::string_view, 2> LOAD_REFUSALS = {
    "La platine A joue : arrête-la avant d'y charger un morceau.",
    "La platine B joue : arrête-la avant d'y charger un morceau.",
};

// The follow-up of a track that has just landed on `deck`: a start asked for (by simple playback
// or a press during the load) starts it, and simple playback cuts the crossfader to its track;
// otherwise "Caler la suivante" cues it tempo-matched at its first beat under a playing other deck.
void follow_up(App& app, std::size_t deck) {
    Deck& d = app.decks[deck];
    const bool autoplay = d.autoplay;
    d.autoplay = false;
    if (autoplay) app.send(engine::Cmd::Play{deck, true});
    // The list's track is heard when it plays, now or once the list paused during its load resumes.
    if (app.queue && app.queue->deck == deck && !app.queue->fade) {
        app.crossfader = static_cast<float>(deck);
        app.send(engine::Cmd::Crossfader{app.crossfader});
    }
    if (autoplay || app.queue || !app.auto_match || !app.engine || !app.deck_playing(deck ^ 1)) return;
    if (!app.match_tempo(deck)) return;
    d.sync = true;
    d.cue_point = d.loaded->offset * d.loaded->audio->rate;
    app.send(engine::Cmd::Seek{deck, d.cue_point});
}

void install(App& app, platform::Context& context, AnalysisResult result) {
    const std::size_t deck = result.deck;
    // A newer load of the deck is under way or done.
    if (deck >= app.decks.size() || result.generation != app.load_generation[deck]) return;
    Deck& d = app.decks[deck];
    d.loading = false;
    if (!result.analysis) {
        // The title, artist, path, hot cues and cover stay those of the file that failed; a start
        // asked for during the load has nothing to start.
        d.error = std::move(result.analysis.error());
        d.loaded.reset();
        d.autoplay = false;
        return;
    }
    analysis::Analysis& a = *result.analysis;

    if (a.cover && !a.cover->empty()) {
        d.cover = context.load_texture(cover_name(deck), *a.cover);
    } else if (d.cover) {
        context.release_texture(cover_name(deck));
        d.cover.reset();
    }
    d.late_cover = std::move(a.late_cover);
    if (app.engine) app.engine->send(engine::Cmd::Load{deck, a.audio});
    d.loaded = LoadedTrack{a.bpm, std::move(a.waveform), std::move(a.audio), a.offset, a.key};

    // A newly analysed file is remembered with its (empty) hot cues.
    if (d.path && !app.memory.get(*d.path)) app.remember(deck);

    d.pitch = 0;
    d.reverse = false;
    d.sync = false;
    d.loop_range.reset();
    d.loop_beats.reset();
    d.loop_in.reset();
    d.cue_point = 0;
    app.send(engine::Cmd::Rate{deck, 1.0});
    app.send(engine::Cmd::Reverse{deck, false});
    app.send(engine::Cmd::Loop{deck, std::nullopt});

    follow_up(app, deck);
}

}  // namespace

void App::load_into(std::size_t deck, std::size_t track, const platform::Context& context, bool force) {
    if (!library) return;
    // An index taken from another library is a caller error; it must not read past the list.
    if (track >= library->tracks.size()) return;
    if (force) {
        send(engine::Cmd::Play{deck, false});
    } else if (deck_playing(deck)) {
        status = LOAD_REFUSALS[deck];
        return;
    }
    const library::Track& t = library->tracks[track];
    Deck& d = decks[deck];
    if (!t.path) {
        d.error = "Ce morceau n'a pas de fichier local (iCloud ?)";
        return;
    }
    d.track = track;
    d.path = *t.path;
    d.title = t.title.empty() ? "Sans titre" : t.title;
    d.artist = t.artist;
    d.loading = true;
    d.error.reset();
    d.autoplay = false;
    // The cover of the track leaving is of no use any more.
    d.late_cover.reset();

    std::optional<analysis::Known> known;
    if (const memory::Memo* memo = memory.get(*t.path)) {
        known = analysis::Known{memo->bpm, memo->offset, memo->key};
        d.hot_cues = memo->cues;
    } else {
        d.hot_cues = {};
    }

    const std::uint64_t generation = ++load_generation[deck];
    try {
        std::thread(load_track, deck, generation, *t.path, std::move(known), cover_wait, analysis_tx,
                    context.repainter())
            .detach();
    } catch (const std::system_error& e) {
        // No loader: the deck would wait for ever.
        d.loading = false;
        d.error = fmt::format("chargement impossible : {}",
                              platform::errno_text(e.code().value(), platform::FileAccess::Read));
    }
}

void take_load_results(App& app, platform::Context& context) {
    while (auto result = app.analysis_rx.try_recv()) install(app, context, std::move(*result));
    for (std::size_t deck = 0; deck < app.decks.size(); ++deck) {
        Deck& d = app.decks[deck];
        if (!d.late_cover) continue;
        const auto read = d.late_cover->ended_by(std::chrono::steady_clock::now());
        if (!read) continue;
        d.late_cover.reset();
        if (read->image && !read->image->empty()) d.cover = context.load_texture(cover_name(deck), *read->image);
    }
}

void end_load_refusal(App& app, const TopBarState& top_bar) {
    const std::array<bool, 2> playing = {top_bar.a_playing, top_bar.b_playing};
    for (std::size_t deck = 0; deck < LOAD_REFUSALS.size(); ++deck) {
        if (app.status == LOAD_REFUSALS[deck] && !playing[deck]) app.status.clear();
    }
}

void release_returned_tracks(App& app) {
    if (!app.engine) return;
    // Each buffer the render replaced is released here, never on the audio thread.
    while (app.engine->retired.try_recv()) {
    }
}

void run_bulk(const std::vector<std::filesystem::path>& paths, platform::Sender<BulkResult> tx,
              const std::shared_ptr<std::atomic<bool>>& stop, const platform::Repainter& repaint,
              const Analyse& analyse) {
    for (const auto& path : paths) {
        if (stop->load()) break;
        BulkResult result{path, std::nullopt};
        // The decoded track goes at once; only what the memory keeps is sent.
        if (auto loaded = analyse(path, std::nullopt)) {
            result.memo = memory::Memo{loaded->bpm, {}, loaded->offset, loaded->key};
        }
        if (tx.send(std::move(result))) break;  // the job was dropped
        repaint.request();
    }
    // The frame sees the job end once the channel is closed: it needs one more frame after that,
    // also when the job was stopped before any file.
    tx.reset();
    repaint.request();
}

void App::bulk_start(const platform::Context& context) {
    if (!library) return;
    std::vector<std::filesystem::path> paths;
    for (const std::size_t index : filtered) {
        if (index >= library->tracks.size()) continue;
        const auto& path = library->tracks[index].path;
        if (path && !memory.get(*path)) paths.push_back(*path);
    }
    if (paths.empty()) {
        status = "Toute la liste est déjà analysée.";
        return;
    }
    auto [tx, rx] = platform::channel<BulkResult>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const std::size_t total = paths.size();
    try {
        // The memory keeps no cover: none is decoded.
        const Analyse analyse = [](const std::filesystem::path& path, const std::optional<analysis::Known>& known) {
            return analysis::load_with(path, known, analysis::COVER_WAIT, analysis::CoverUse::Skip);
        };
        std::thread(run_bulk, std::move(paths), std::move(tx), stop, context.repainter(), analyse).detach();
    } catch (const std::system_error& e) {
        status = fmt::format("Analyse impossible : {}",
                             platform::errno_text(e.code().value(), platform::FileAccess::Read));
        return;
    }
    // A job still running is dropped: its worker finds its channel closed at its next result.
    bulk = Bulk{std::move(rx), std::move(stop), total, 0};
}

void take_bulk_results(App& app) {
    if (!app.bulk) return;
    Bulk& job = *app.bulk;
    bool changed = false;
    const auto drain = [&] {
        while (auto result = job.rx.try_recv()) {
            ++job.done;
            if (!result->memo) continue;
            // A file remembered since the job started (loaded, hot cues set) keeps its entry: the
            // job's memo would drop its hot cues.
            if (app.memory.get(result->path)) continue;
            changed |= app.memory.insert(result->path, *result->memo);
        }
    };
    drain();
    const bool ended = job.rx.closed();
    // What the worker sent between the last read and its end.
    if (ended) drain();
    if (changed) app.memory_saver.save(app.memory);
    if (!ended) return;
    const std::size_t done = job.done;
    app.bulk.reset();
    app.status = fmt::format("Analyse terminée : {} morceaux ({} en mémoire).", done, app.memory.entries.size());
}

void memory_save_failed(App& app) {
    if (auto failure = app.memory_saver.failure()) {
        say_write_failure(app, fmt::format("Analyses non enregistrées : {}", *failure));
    }
}

}  // namespace app
