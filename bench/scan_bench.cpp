// Folder-scan benchmarks: a first scan of 2,000 tagged files in 40 folders (no cache, the files in
// the page cache), and a rescan of 20,000 files that are all in the scan cache and unchanged.
// Both report the scan's peak memory above what the process held before it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "scan/cache.h"
#include "scan/scan.h"
#include "scan/tags.h"
#include "support/peak_memory.h"

namespace {

namespace fs = std::filesystem;

constexpr int COLD_FILES = 2000;
constexpr int COLD_FOLDERS = 40;
constexpr int WARM_FILES = 20000;
constexpr int WARM_FOLDERS = 400;

bool run(const std::string& command) {
    return std::system(("( " + command + " ) >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

std::vector<char> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An ID3v2.3 tag of Latin-1 text frames.
std::vector<char> id3(const std::vector<std::pair<const char*, std::string>>& frames) {
    std::vector<char> body;
    for (const auto& [id, text] : frames) {
        const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
        body.insert(body.end(), id, id + 4);
        for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<char>((size >> shift) & 0xFF));
        body.insert(body.end(), {0, 0, 0});  // flags, then encoding ISO-8859-1
        body.insert(body.end(), text.begin(), text.end());
    }
    const auto size = static_cast<std::uint32_t>(body.size());
    std::vector<char> tag = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<char>((size >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// The files, made once per process in a temporary folder: one short tone per format made with
// ffmpeg, then copies in `COLD_FOLDERS` folders, every MP3 copy with its own ID3 tag. The warm
// tree is `WARM_FILES` hard links to those files in `WARM_FOLDERS` folders, with a cache that
// holds them all.
struct Fixture {
    fs::path base;
    fs::path cold;
    fs::path warm;
    fs::path cache;
    std::string error;

    Fixture() {
        base = fs::temp_directory_path() / fmt::format("quenzo_scan_bench_{}", ::getpid());
        cold = base / "froid";
        warm = base / "chaud";
        cache = base / "cache-dossier.tsv";
        fs::create_directories(base / "modeles");
        if (!make()) {
            if (error.empty()) error = "could not make the files with ffmpeg";
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    bool make() {
        const fs::path m = base / "modeles";
        const std::string src = "-f lavfi -i 'sine=f=440:d=3' -ac 2 -ar 44100 ";
        const std::string tags = "-metadata title=Modele -metadata artist='Un Artiste' -metadata album='Un Album' "
                                 "-metadata genre=House -metadata date=2015 -metadata track=3/9 ";
        if (!run("ffmpeg -y -v error " + src + "-id3v2_version 0 -b:a 192k " + (m / "nu.mp3").string()) ||
            !run("ffmpeg -y -v error " + src + tags + (m / "t.flac").string()) ||
            !run("ffmpeg -y -v error " + src + tags + "-c:a libvorbis " + (m / "t.ogg").string()) ||
            !run("ffmpeg -y -v error " + src + tags + "-c:a aac " + (m / "t.m4a").string()) ||
            !run("ffmpeg -y -v error " + src + tags + (m / "t.wav").string()))
            return false;
        const std::vector<char> mp3 = read_all(m / "nu.mp3");
        // Shares of a DJ's collection: mostly MP3, then AAC, FLAC, Ogg and WAV.
        const char* const formats[] = {"mp3", "m4a", "mp3", "flac", "mp3", "ogg", "m4a", "mp3", "flac", "wav"};
        std::vector<fs::path> files;
        for (int i = 0; i < COLD_FILES; ++i) {
            const int folder = i % COLD_FOLDERS;
            const fs::path dir = cold / fmt::format("Artiste {:02}", folder / 4) / fmt::format("Album {:02}", folder);
            fs::create_directories(dir);
            const std::string format = formats[i % 10];
            const fs::path file = dir / fmt::format("{:04} Morceau {}.{}", i, i * 7919 % 1000, format);
            if (format == "mp3") {
                std::vector<char> bytes = id3({{"TIT2", fmt::format("Morceau {}", i)},
                                               {"TPE1", fmt::format("Artiste {}", folder / 4)},
                                               {"TALB", fmt::format("Album {}", folder)},
                                               {"TCON", "Deep House"},
                                               {"TRCK", fmt::format("{}/50", i / COLD_FOLDERS + 1)},
                                               {"TYER", "2019"},
                                               {"TBPM", "124"}});
                bytes.insert(bytes.end(), mp3.begin(), mp3.end());
                write_all(file, bytes);
            } else {
                fs::copy_file(m / ("t." + format), file);
            }
            files.push_back(file);
        }

        // The warm tree and its cache, written as a scan of it would have left it.
        fmt::memory_buffer text;
        for (int i = 0; i < WARM_FILES; ++i) {
            const int folder = i % WARM_FOLDERS;
            const fs::path dir = warm / fmt::format("Artiste {:03}", folder / 10) / fmt::format("Album {:03}", folder);
            if (i < WARM_FOLDERS) fs::create_directories(dir);
            const fs::path& target = files[static_cast<std::size_t>(i % COLD_FILES)];
            const fs::path link = dir / fmt::format("{:05} {}", i, target.filename().string());
            std::error_code ec;
            fs::create_hard_link(target, link, ec);
            if (ec) {
                error = "could not make the hard links: " + ec.message();
                return false;
            }
            library::Track track;
            track.path = link;
            track.title = fmt::format("En cache {}", i);
            track.artist = fmt::format("Artiste {}", folder / 10);
            track.album = fmt::format("Album {}", folder);
            track.track_number = i / WARM_FOLDERS + 1;
            track.year = 2019;
            track.duration_ms = 3000;
            scan::append_cache_line(text, track, scan::mtime(link));
        }
        write_all(cache, std::vector<char>(text.data(), text.data() + text.size()));
        return true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double process_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void run_scans(benchmark::State& state, const fs::path& folder, const std::optional<fs::path>& cache,
               const char* first_title_prefix) {
    const Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // The first scan of the process, as a user's first one: its peak memory. It also checks the
    // tree, and leaves every file in the page cache before anything is timed.
    std::expected<library::Library, std::string> first = std::unexpected(std::string());
    const double peak_mb = bench_support::peak_mb([&] {
        scan::Progress progress;
        first = scan::scan(folder, cache, progress);
        return first.has_value();
    });
    if (!first || first->tracks.size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the scan does not find every file");
        return;
    }
    if (!first->tracks[0].title.starts_with(first_title_prefix)) {
        state.SkipWithError("the tags do not come from where they should");
        return;
    }
    first = std::unexpected(std::string());
    const double cpu_before = process_cpu_s();
    for (auto _ : state) {
        scan::Progress progress;
        auto lib = scan::scan(folder, cache, progress);
        benchmark::DoNotOptimize(lib);
        // Releasing a library is the main thread's business when the next one arrives, not the
        // scan's.
        state.PauseTiming();
        lib = std::unexpected(std::string());
        state.ResumeTiming();
    }
    // The CPU time of all threads per scan: what the scan costs whatever else the machine runs.
    state.counters["cpu_s"] = (process_cpu_s() - cpu_before) / static_cast<double>(state.iterations());
    state.counters["peak_mb"] = peak_mb;
    state.counters["workers"] = static_cast<double>(scan::worker_count());
}

void BM_ScanCold(benchmark::State& state) {
    run_scans(state, fixture().cold, std::nullopt, "Morceau");
}

void BM_ScanWarm(benchmark::State& state) {
    run_scans(state, fixture().warm, fixture().cache, "En cache");
}

BENCHMARK(BM_ScanCold)->Arg(COLD_FILES)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ScanWarm)->Arg(WARM_FILES)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
