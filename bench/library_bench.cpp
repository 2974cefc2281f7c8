// Library benchmarks: reading a large export (warm, and in a fresh process with its memory),
// the search and the album sort.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>

#include <fmt/format.h>

#include "library/album_order.h"
#include "library/fold.h"
#include "library/library.h"
#include "library/refilter.h"
#include "../tests/support/library_export.h"
#include "support/fresh_child.h"


namespace {

// Plain ASCII words are mixed with accented, Greek and Turkish ones, so the folding and the search
// also meet multi-byte text.
const char* const WORDS[] = {"love", "night", "dance", "city", "été", "cœur", "fire", "dream", "soleil", "rain",
                             "Ölüm", "blue", "électrique", "midnight", "ocean", "gold", "shadow", "river",
                             "Ναός", "heart", "storm", "light", "velvet", "noir", "echo", "wild", "stone",
                             "silver", "garden", "mirror"};
constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

// Each word is drawn with rng() % WORD_COUNT. Roughly one word in three gets an upper-case first
// letter, but only when that letter is ASCII 'a' to 'z', where subtracting 32 gives 'A' to 'Z'. A
// word such as "été" starts with a byte outside that range, so it keeps its case.
std::string phrase(std::mt19937& rng, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i) out += ' ';
        std::string w = WORDS[rng() % WORD_COUNT];
        if (rng() % 3 == 0 && !w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
        out += w;
    }
    return out;
}

library::Library memory_library(std::size_t count) {
    // With the fixed seed, every run and every caller build the same library.
    std::mt19937 rng(7);
    library::Library lib;
    lib.tracks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        library::Track t;
        t.title = phrase(rng, 1 + static_cast<int>(rng() % 4));
        t.artist = phrase(rng, 2);
        t.album = phrase(rng, 3);
        if (rng() % 4 == 0) t.album_artist = phrase(rng, 2);
        if (rng() % 5) t.disc_number = 1 + rng() % 2;
        if (rng() % 5) t.track_number = 1 + rng() % 14;
        // The search key folds title, artist, album and album artist joined by spaces. When there
        // is no album artist, the key ends in a space.
        t.search_key = library::fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
        lib.tracks.push_back(std::move(t));
    }
    // Playlist 0 holds every index from 0 to count - 1, sorted by album. This is the playlist
    // BM_Refilter100k searches.
    library::Playlist all{library::ALL_MUSIC, std::vector<std::size_t>(count), 0, false};
    std::iota(all.tracks.begin(), all.tracks.end(), std::size_t{0});
    library::sort_by_album(lib.tracks, all.tracks);
    lib.playlists.push_back(std::move(all));
    return lib;
}

// A generated export, written when first needed and removed at exit.
struct ExportFile {
    std::filesystem::path path;
    explicit ExportFile(int tracks) {
        // The process id is part of the name, so two benchmark runs at once write separate files.
        path = std::filesystem::temp_directory_path() / fmt::format("quenzo_bench_{}_{}.xml", tracks, ::getpid());
        test_support::ExportShape shape;
        shape.tracks = tracks;
        test_support::write_library_export(path, shape);
    }
    ~ExportFile() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which keeps the
        // destructor from throwing at exit.
        std::filesystem::remove(path, ignored);
    }
    double megabytes() const { return static_cast<double>(std::filesystem::file_size(path)) / 1e6; }
};

// As a function-local static, the 50,000-track export is written on the first call, shared by the
// warm and the fresh load benchmarks, and removed when the program exits.
const ExportFile& export_50k() {
    static const ExportFile file(50000);
    return file;
}

// Tracks kept from a generated export: podcasts, streams and music videos are left out.
bool plausible(const library::Library& lib, int tracks) {
    // A load passes only with more than 90% of the requested tracks (for 50000, more than 45000)
    // and exactly 21 playlists.
    return lib.tracks.size() > static_cast<std::size_t>(tracks) * 9 / 10 && lib.playlists.size() == 21;
}

void BM_LoadXml50k(benchmark::State& state) {
    const ExportFile& file = export_50k();
    state.counters["MB"] = file.megabytes();
    for (auto _ : state) {
        auto lib = library::Library::load(file.path);
        if (!lib || !plausible(*lib, 50000)) {
            state.SkipWithError(lib ? "wrong library" : lib.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(lib->tracks.data());
    }
}
BENCHMARK(BM_LoadXml50k)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the load in a fresh process ----
//
// The benchmark starts this program again with QUENZO_BENCH_LOAD naming the export. The child
// loads it before any benchmark runs, prints its figures on its standard output and leaves:
//   load seconds, peak resident MB, MB kept beyond the library's own heap, library heap MB, tracks

struct Memory {
    double rss_mb = 0;
    double peak_mb = 0;
};

// Reads the resident (VmRSS) and peak resident (VmHWM) lines of /proc/self/status and converts kB
// to MB. A value stays 0 if the file cannot be opened or its line is missing.
Memory memory_now() {
    Memory m;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        double kb = 0;
        if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) m.rss_mb = kb / 1024;
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) m.peak_mb = kb / 1024;
    }
    std::fclose(f);
    return m;
}

double heap_in_use_mb() {
    // In glibc's mallinfo2, uordblks counts bytes in use from ordinary allocations and hblkhd
    // counts bytes in mmap'd blocks, so their sum is the heap in use.
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// This initialiser runs before main, so a child started with QUENZO_BENCH_LOAD loads the export
// before any benchmark starts.
[[maybe_unused]] const bool load_child = [] {
    const char* path = std::getenv("QUENZO_BENCH_LOAD");
    if (!path) return false;
    const Memory before = memory_now();
    const double heap_before = heap_in_use_mb();
    const auto start = std::chrono::steady_clock::now();
    auto lib = library::Library::load(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Memory after = memory_now();
    // The heap the library holds, less the room set aside for tracks that never came (never
    // written, so never resident).
    double library_mb = heap_in_use_mb() - heap_before;
    // For example, with a capacity of 50000 and a size of 48000, the heap figure drops by 2000 *
    // sizeof(Track).
    if (lib) library_mb -= static_cast<double>((lib->tracks.capacity() - lib->tracks.size()) * sizeof(library::Track)) / (1024.0 * 1024.0);
    if (!lib) {
        std::printf("error %s\n", lib.error().c_str());
    } else {
        // The third figure is the growth in resident memory that the library's heap does not
        // account for.
        std::printf("%.4f %.1f %.1f %.1f %zu\n", seconds, after.peak_mb, after.rss_mb - before.rss_mb - library_mb,
                    library_mb, lib->tracks.size());
    }
    // stdout is flushed by hand because _Exit skips stdio flushing and static destructors.
    std::fflush(stdout);
    std::_Exit(0);
}();

void load_fresh(benchmark::State& state, const ExportFile& file, int tracks) {
    state.counters["MB"] = file.megabytes();
    double load_s = 0, peak = 0, kept = 0, lib_mb = 0;
    int runs = 0;
    for (auto _ : state) {
        const std::string line = bench_support::run_child("QUENZO_BENCH_LOAD", file.path.string());
        double s = 0, p = 0, k = 0, l = 0;
        std::size_t count = 0;
        // The line must yield all five fields and at least 90% of the tracks. An "error ..." line
        // fails the parse, and its text becomes the skip message.
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %zu", &s, &p, &k, &l, &count) != 5 ||
            count < static_cast<std::size_t>(tracks) * 9 / 10) {
            state.SkipWithError(line.empty() ? "the child did not answer" : line.c_str());
            break;
        }
        // The child's own load time is the iteration time, so process start-up is not counted.
        state.SetIterationTime(s);
        load_s += s;
        peak += p;
        kept += k;
        lib_mb += l;
        ++runs;
    }
    // Each counter is the mean over the successful runs; when no run succeeded, no counter is set.
    if (runs == 0) return;
    state.counters["load_s"] = load_s / runs;
    state.counters["peak_mb"] = peak / runs;
    state.counters["kept_mb"] = kept / runs;
    state.counters["lib_mb"] = lib_mb / runs;
}

void BM_LoadXml50kFresh(benchmark::State& state) { load_fresh(state, export_50k(), 50000); }
BENCHMARK(BM_LoadXml50kFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

void BM_LoadXml200kFresh(benchmark::State& state) {
    // The 200,000-track export is written only when this benchmark first runs.
    static const ExportFile file(200000);
    load_fresh(state, file, 200000);
}
BENCHMARK(BM_LoadXml200kFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

// A search of 1, 2 or 3 words over 100,000 tracks (playlist 0).
void BM_Refilter100k(benchmark::State& state) {
    // The library is built once, on the first run, and then shared by the three query sizes.
    static const library::Library lib = memory_library(100000);
    const char* const queries[] = {"Love", "Love Night", "love NIGHT cœur"};
    // The arguments 1 to 3 pick the queries at indexes 0 to 2.
    const char* query = queries[state.range(0) - 1];
    std::vector<std::size_t> filtered;
    for (auto _ : state) {
        library::refilter(&lib, query, 0, filtered);
        benchmark::DoNotOptimize(filtered.data());
    }
    // "found" counts the matches of the last iteration.
    state.counters["found"] = static_cast<double>(filtered.size());
}
BENCHMARK(BM_Refilter100k)->Unit(benchmark::kMillisecond)->DenseRange(1, 3);

void BM_AlbumOrder100k(benchmark::State& state) {
    static const library::Library lib = memory_library(100000);
    std::vector<std::size_t> order(lib.tracks.size());
    for (auto _ : state) {
        // sort_by_album reorders the indices in place, so they are reset each time; otherwise
        // later iterations would sort input that is already sorted.
        std::iota(order.begin(), order.end(), std::size_t{0});
        library::sort_by_album(lib.tracks, order);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_AlbumOrder100k)->Unit(benchmark::kMillisecond);

}  // namespace
