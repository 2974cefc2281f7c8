#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "config/file_io.h"
#include "library/album_order.h"
#include "library/fold.h"
#include "memory/mtime.h"
#include "platform/files/paths.h"
#include "platform/text/utf8.h"
#include "scan/cache.h"
#include "scan/tags.h"
#include "scan/walk.h"

namespace scan {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_WORKERS = 8;
constexpr std::size_t UNKNOWN_WORKERS = 4;

// What became of one file. Slots start on their own cache lines: neighbouring files go to
// different workers.
struct alignas(64) Slot {
    library::Track track;
    std::uint64_t mtime = 0;
    bool handled = false;
    bool given_up = false;  // its tags cost too much work: listed untagged, not remembered
};

// What the workers share. The files and the cache's table are only read; each file index is
// handled by one worker, which alone writes that index's slot and moves that file's cached track
// out.
struct Work {
    const std::vector<std::string>& files;
    Cache& cache;
    Progress& progress;
    std::atomic<std::size_t> next{0};
    std::vector<Slot> slots;

    Work(const std::vector<std::string>& f, Cache& c, Progress& p) : files(f), cache(c), progress(p), slots(f.size()) {}
};

TagRead handle(const std::string& file, Cache& cache, std::uint64_t mtime) {
    if (!cache.empty()) {
        // The walk's paths hold no empty component: they are their own cache keys.
        if (auto found = cache.find(file); found != cache.end() && found->second.mtime == mtime) {
            library::Track track = std::move(found->second.track);
            track.path = fs::path(file);
            return {std::move(track)};
        }
    }
    return read_tags_within_budget(file);
}

// Takes file indices until none is left. A worker that stops on an error takes back every file it
// had handled: they are left out of the library.
void run_worker(Work& work) noexcept {
    std::vector<std::size_t> mine;
    try {
        for (;;) {
            const std::size_t i = work.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= work.files.size()) return;
            mine.push_back(i);
            Slot& slot = work.slots[i];
            slot.mtime = memory::mtime(work.files[i].c_str());
            TagRead read = handle(work.files[i], work.cache, slot.mtime);
            slot.track = std::move(read.track);
            slot.given_up = read.given_up;
            slot.handled = true;
            work.progress.done.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (...) {
        for (std::size_t i : mine) work.slots[i].handled = false;
    }
}

// Runs the workers and waits for them all. When no thread can be started the loader thread does
// the work itself.
void read_all(Work& work) {
    const std::size_t count = std::min(worker_count(), std::max<std::size_t>(work.files.size(), 1));
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t w = 0; w < count; ++w) {
        try {
            threads.emplace_back([&work] { run_worker(work); });
        } catch (const std::system_error&) {
            break;  // the workers that did start share the files among themselves
        }
    }
    if (threads.empty()) run_worker(work);
    for (std::thread& t : threads) t.join();
}

// The folder's own name, as shown: UTF-8 (ill-formed bytes replaced), canonical composition.
std::string folder_name(std::string_view relative) {
    const auto slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    return library::nfc(platform::utf8_lossy(name));
}

struct ComponentLess {
    bool operator()(const std::string& a, const std::string& b) const { return component_less(a, b); }
};

// One playlist per sub-folder holding audio files (directly or deeper), each followed by those
// inside it: its tracks in index order, its depth below the scanned folder, and whether another
// listed folder lies inside it. `prefix` is the scanned folder as the walk began every path.
void add_folder_playlists(library::Library& lib, std::string_view prefix) {
    std::map<std::string, std::vector<std::size_t>, ComponentLess> folders;
    for (std::size_t i = 0; i < lib.tracks.size(); ++i) {
        const std::string_view relative = std::string_view(lib.tracks[i].path->native()).substr(prefix.size());
        for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
             slash = relative.find('/', slash + 1)) {
            folders[std::string(relative.substr(0, slash))].push_back(i);
        }
    }
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        library::Playlist playlist;
        playlist.name = folder_name(it->first);
        playlist.tracks = std::move(it->second);
        playlist.depth = static_cast<std::size_t>(std::count(it->first.begin(), it->first.end(), '/'));
        const auto after = std::next(it);
        playlist.folder = after != folders.end() && after->first.size() > it->first.size() &&
                          after->first.starts_with(it->first) && after->first[it->first.size()] == '/';
        lib.playlists.push_back(std::move(playlist));
    }
}

}  // namespace

std::size_t worker_count() {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware == 0) return UNKNOWN_WORKERS;
    return std::min<std::size_t>(hardware, MAX_WORKERS);
}

std::expected<library::Library, std::string> scan(const fs::path& folder, const std::optional<fs::path>& cache_path,
                                                  Progress& progress) {
    if (!platform::is_folder(folder))
        return std::unexpected(fmt::format("dossier introuvable : {}", platform::utf8_lossy(folder.native())));

    // Every path starts with the folder as given, repeated "/" made one, so that the walk's paths
    // are their own cache keys.
    std::string prefix = cache_key(folder.native());
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    std::vector<std::string> files;
    walk(prefix, files);
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return component_less(a, b); });
    if (files.empty()) return std::unexpected("aucun fichier son dans ce dossier");
    progress.total.store(files.size(), std::memory_order_relaxed);

    std::string old_cache;
    if (cache_path) {
        if (auto text = config::read_file(*cache_path)) old_cache = std::move(*text);
    }
    Cache cache = read_cache(old_cache);
    Work work(files, cache, progress);
    read_all(work);

    library::Library lib;
    lib.source = folder;
    lib.tracks.reserve(files.size());
    fmt::memory_buffer text;
    for (Slot& slot : work.slots) {
        if (!slot.handled) continue;
        if (cache_path && !slot.given_up) append_cache_line(text, slot.track, slot.mtime);
        lib.tracks.push_back(std::move(slot.track));
    }
    work.slots = {};

    if (cache_path) {
        const std::string_view fresh(text.data(), text.size());
        // Rewriting the very same bytes would only cost a write of the whole file.
        if (fresh != old_cache) store_cache(*cache_path, fresh);
    }

    for (library::Track& t : lib.tracks) {
        t.search_key = library::fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
    }
    library::Playlist all{ALL_FOLDER, {}, 0, false};
    all.tracks.resize(lib.tracks.size());
    for (std::size_t i = 0; i < all.tracks.size(); ++i) all.tracks[i] = i;
    library::sort_by_album(lib.tracks, all.tracks);
    lib.playlists.push_back(std::move(all));
    add_folder_playlists(lib, prefix);
    return lib;
}

}  // namespace scan
