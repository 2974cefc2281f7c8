// Opening music sources: each opening action starts one detached loader thread whose single
// result comes back on a channel of its own; the newest action replaces the channel, so the
// result of an earlier loader still running is dropped unread.

#include "app/music_sources.h"

#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/settings.h"
#include "config/settings_keys.h"
#include "platform/files/errno_text.h"
#include "platform/files/paths.h"
#include "platform/text/utf8.h"
#include "scan/cache.h"
#include "scan/scan.h"

namespace app {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string shown(const fs::path& path) {
    return platform::utf8_lossy(path.native());
}

// The source's last named component: "Musique" of "/m/Musique", "/m/Musique/" (as shell completion
// writes a folder), "/m/Musique//" or "/m/Musique/."; empty for "/".
std::string source_name(const fs::path& source) {
    const fs::path named = platform::without_trailing_separator(source);
    return named.has_filename() ? shown(named.filename()) : std::string();
}

// `text` behind the note the App holds for the source now loading, if any.
std::string with_note(const App& app, std::string text) {
    return app.source_note ? fmt::format("{} ; {}", *app.source_note, text) : text;
}

// Starts the detached loader thread running `load`, which sends one result and then asks for a
// repaint. The App's channel is replaced first, so an earlier loader's result is never read.
// Return: false when no thread could be started (the loading state has then been left again).
template <typename Load>
bool start_loader(App& app, platform::Repainter repaint, Load load) {
    auto [tx, rx] = platform::channel<LibraryResult>();
    app.library_rx = std::move(rx);
    try {
        std::thread([tx = std::move(tx), repaint = std::move(repaint), load = std::move(load)]() mutable {
            LibraryResult result = std::unexpected(std::string("chargement interrompu"));
            try {
                result = load();
            } catch (const std::bad_alloc&) {
                result = std::unexpected(std::string("chargement interrompu : mémoire insuffisante"));
            } catch (const std::system_error& e) {
                result = std::unexpected(fmt::format("chargement interrompu : {}",
                                                     platform::errno_text(e.code().value(), platform::FileAccess::Read)));
            } catch (const std::exception&) {
                // Its text is the library's, in English.
            }
            (void)tx.send(std::move(result));  // a closed channel: a newer source was opened
            repaint.request();
        }).detach();
    } catch (const std::system_error& e) {
        app.library_rx.reset();
        app.scan_progress.reset();
        app.status = fmt::format("chargement impossible : {}",
                                 platform::errno_text(e.code().value(), platform::FileAccess::Read));
        return false;
    }
    return true;
}

// The index of the first track of `library` whose file is `path` (compared component by component).
std::optional<std::size_t> track_of(const library::Library& library, const fs::path& path) {
    for (std::size_t i = 0; i < library.tracks.size(); ++i) {
        if (library.tracks[i].path && *library.tracks[i].path == path) return i;
    }
    return std::nullopt;
}

// A running simple playback keeps playing through a new library: its items follow their files to
// their new indices, and those whose file is gone are dropped. It ends (the decks play on) when the
// file it is playing is gone, since it could not tell where it stands in its list any more.
void relink_queue(App& app, const library::Library& next) {
    if (!app.queue) return;
    if (!app.library) {
        app.queue_end();
        return;
    }
    std::unordered_map<fs::path, std::size_t> index_of;
    index_of.reserve(next.tracks.size());
    for (std::size_t i = next.tracks.size(); i-- > 0;) {
        if (next.tracks[i].path) index_of.insert_or_assign(*next.tracks[i].path, i);  // the first one stays
    }
    Queue& queue = *app.queue;
    std::vector<std::size_t> items;
    std::optional<std::size_t> pos;
    for (std::size_t k = 0; k < queue.items.size(); ++k) {
        const std::size_t old = queue.items[k];
        const auto& path = old < app.library->tracks.size() ? app.library->tracks[old].path : std::nullopt;
        const auto found = path ? index_of.find(*path) : index_of.end();
        if (found == index_of.end()) continue;
        if (k == queue.pos) pos = items.size();
        items.push_back(found->second);
    }
    if (!pos) {
        app.queue_end();
        return;
    }
    queue.items = std::move(items);
    queue.pos = *pos;
}

void install(App& app, library::Library library) {
    // The cover thumbnails of the previous library are forgotten; reads still under way are kept.
    app.covers.clear();
    app.status = with_note(app, fmt::format("{} morceaux, {} playlists — {}", library.tracks.size(),
                                            library.playlists.empty() ? 0 : library.playlists.size() - 1,
                                            source_name(library.source)));
    for (Deck& deck : app.decks) deck.track = deck.path ? track_of(library, *deck.path) : std::nullopt;
    relink_queue(app, library);
    app.library = std::move(library);
    ++app.library_generation;
    app.selected_playlist = 0;
    app.selected_track.reset();
    app.filter_dirty = true;
}

}  // namespace

std::optional<fs::path> choose_source(const std::optional<fs::path>& argument, const std::optional<fs::path>& saved,
                                      std::span<const fs::path> defaults) {
    if (argument && !argument->empty() && entry_exists(*argument)) {
        // Saved as the last source, it must still lead there from another working folder.
        std::error_code error;
        auto full = fs::absolute(*argument, error);
        return error ? *argument : full;
    }
    if (saved) return saved;
    for (const auto& candidate : defaults) {
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> missing_argument_note(const std::optional<fs::path>& argument) {
    if (!argument || argument->empty() || entry_exists(*argument)) return std::nullopt;
    return fmt::format("introuvable : {}", shown(*argument));
}

std::optional<fs::path> music_folder(const App& app) {
    if (!app.library || app.library->source.empty()) return std::nullopt;
    const fs::path& source = app.library->source;
    return platform::is_folder(source) ? source : source.parent_path();
}

void App::open_folder(const fs::path& folder, platform::Repainter repaint) {
    source_note.reset();
    status = fmt::format("Scan de {}…", shown(folder));
    settings.write(config::KEY_SOURCE, "dossier");
    settings.write_path(config::KEY_DOSSIER, folder);
    scan_progress = std::make_shared<scan::Progress>();
    start_loader(*this, std::move(repaint),
                 [folder, cache = scan::default_cache_path(), progress = scan_progress] {
                     return scan::scan(folder, cache, *progress);
                 });
}

void App::open_library(const fs::path& file, platform::Repainter repaint) {
    source_note.reset();
    scan_progress.reset();
    status = fmt::format("Lecture de {}…", shown(file));
    settings.write(config::KEY_SOURCE, "xml");
    settings.write_path(config::KEY_XML, file);
    start_loader(*this, std::move(repaint), [file] { return library::Library::load(file); });
}

void App::open_source(const fs::path& source, platform::Repainter repaint) {
    if (platform::is_folder(source)) {
        open_folder(source, std::move(repaint));
    } else {
        open_library(source, std::move(repaint));
    }
}

void library_result(App& app) {
    if (!app.library_rx) return;
    std::optional<LibraryResult> result = app.library_rx->try_recv();
    if (!result) {
        if (!app.library_rx->closed()) return;
        // The loader sent its result just before it ended, or ended without one.
        result = app.library_rx->try_recv();
        if (!result) result = std::unexpected(std::string("chargement interrompu"));
    }
    app.library_rx.reset();
    app.scan_progress.reset();
    if (!*result) {
        app.status = with_note(app, std::move(result->error()));
    } else {
        install(app, std::move(**result));
    }
    app.source_note.reset();
}

void dropped_files(App& app, const platform::Context& context) {
    for (const fs::path& path : context.dropped_files()) {
        if (platform::is_folder(path)) {
            app.open_folder(path, context.repainter());
            return;
        }
        std::string extension = path.extension().string();
        for (char& c : extension) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (extension == ".xml") {
            app.open_library(path, context.repainter());
            return;
        }
    }
}

}  // namespace app
