#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "library/album_order.h"
#include "library/fold.h"
#include "platform/utf8.h"
#include "scan/cache.h"
#include "scan/tags.h"
#include "scan/walk.h"

namespace scan {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_WORKERS = 8;
constexpr std::size_t UNKNOWN_WORKERS = 4;

struct Handled {
    std::size_t index = 0;
    library::Track track;
    std::uint64_t mtime = 0;
};

// What the workers share: the files and the cache (read only), the next index to take.
struct Work {
    const std::vector<std::string>& files;
    const Cache& cache;
    Progress& progress;
    std::atomic<std::size_t> next{0};
};

library::Track handle(const std::string& file, const Cache& cache, std::uint64_t mtime) {
    if (!cache.empty()) {
        if (auto found = cache.find(cache_key(file)); found != cache.end() && found->second.mtime == mtime) {
            library::Track track = found->second.track;
            track.path = fs::path(file);
            return track;
        }
    }
    return read_tags(file);
}

// Takes file indices until none is left. Return: false when it stopped on an error, its results
// then being dropped.
bool run_worker(Work& work, std::vector<Handled>& out) noexcept {
    try {
        for (;;) {
            const std::size_t i = work.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= work.files.size()) return true;
            const std::uint64_t time = mtime(work.files[i]);
            out.push_back(Handled{i, handle(work.files[i], work.cache, time), time});
            work.progress.done.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (...) {
        out.clear();
        return false;
    }
}

// Runs the workers and gathers their results by file index; a slot stays empty for a file whose
// worker stopped on an error. When no thread can be started the loader thread does the work.
std::vector<std::optional<Handled>> read_all(Work& work) {
    const std::size_t count = std::min(worker_count(), std::max<std::size_t>(work.files.size(), 1));
    std::vector<std::vector<Handled>> lists(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t w = 0; w < count; ++w) {
        try {
            threads.emplace_back([&work, &list = lists[w]] { run_worker(work, list); });
        } catch (const std::system_error&) {
            break;  // the started workers share the files among themselves
        }
    }
    if (threads.empty()) run_worker(work, lists[0]);
    for (std::thread& t : threads) t.join();

    std::vector<std::optional<Handled>> slots(work.files.size());
    for (auto& list : lists) {
        for (Handled& h : list) slots[h.index] = std::move(h);
    }
    return slots;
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

bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::size_t worker_count() {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware == 0) return UNKNOWN_WORKERS;
    return std::min<std::size_t>(hardware, MAX_WORKERS);
}

std::expected<library::Library, std::string> scan(const fs::path& folder, const std::optional<fs::path>& cache_path,
                                                  Progress& progress) {
    if (!is_folder(folder))
        return std::unexpected(fmt::format("dossier introuvable : {}", platform::utf8_lossy(folder.native())));

    std::vector<std::string> files;
    walk(folder.native(), files);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return component_less(a, b); });
    if (files.empty()) return std::unexpected("aucun fichier son dans ce dossier");
    progress.total.store(files.size(), std::memory_order_relaxed);

    const Cache cache = cache_path ? load_cache(*cache_path) : Cache{};
    Work work{files, cache, progress};
    std::vector<std::optional<Handled>> slots = read_all(work);

    library::Library lib;
    lib.source = folder;
    lib.tracks.reserve(files.size());
    fmt::memory_buffer text;
    for (auto& slot : slots) {
        if (!slot) continue;
        if (cache_path) append_cache_line(text, slot->track, slot->mtime);
        lib.tracks.push_back(std::move(slot->track));
    }
    if (cache_path) store_cache(*cache_path, std::string_view(text.data(), text.size()));

    for (library::Track& t : lib.tracks) {
        t.search_key = library::fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
    }
    library::Playlist all{ALL_FOLDER, {}, 0, false};
    all.tracks.resize(lib.tracks.size());
    for (std::size_t i = 0; i < all.tracks.size(); ++i) all.tracks[i] = i;
    library::sort_by_album(lib.tracks, all.tracks);
    lib.playlists.push_back(std::move(all));

    std::string prefix = folder.native();
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    add_folder_playlists(lib, prefix);
    return lib;
}

}  // namespace scan
