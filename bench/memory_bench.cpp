// Analysis-memory benchmarks: a whole save of 10,000 tracks, and the hand-over of a change to the
// saver thread, which the frame pays on every hot cue, typed tempo, grid button and bulk result:
//   - BM_MemoryHandOver/N: a memory of N tracks opened from its file as at start, then a hot cue
//     changed and handed over again and again while the saver writes (median and longest);
//   - BM_MemoryHandOverFresh/N: the same in a fresh process, as the first hot cue after the start:
//     the first hand-over, the median of the next 20, the resident memory the opened memory takes
//     (open_mb) and what the saver adds once it has written (saver_mb), then how long the saver
//     takes to write one more change (write_ms) and to end with one waiting (end_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "memory/memory.h"
#include "memory/saver.h"
#include "support/fresh_child.h"
#include "support/large_memory.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench_support::TempFolder;

// A memory file of `tracks` entries, written once per size for the whole run.
const std::filesystem::path& memory_file(int tracks) {
    static TempFolder folder;
    static std::map<int, std::filesystem::path> files;
    auto found = files.find(tracks);
    if (found != files.end()) return found->second;
    const auto path = folder.path / ("analyses-" + std::to_string(tracks) + ".tsv");
    bench_support::write_large_memory(path, tracks);
    return files.emplace(tracks, path).first->second;
}

// One change to the memory as a hot cue set on a deck makes it, handed over to the saver: a cue
// at a time no earlier run stored. Return: the time the frame spends on it, in ms.
double hand_over(memory::Memory& memory, memory::Saver& saver, int n) {
    static const double run = static_cast<double>(Clock::now().time_since_epoch().count() % 1000000) * 1e-6;
    const auto start = Clock::now();
    memory::Memo memo;
    memo.bpm = 124.0;
    memo.cues[1] = 10.0 + n + run;
    if (memory.insert(bench_support::large_memory_track(n % 1000), memo)) saver.save(memory);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double resident_mb() { return static_cast<double>(bench_support::status_kb("VmRSS:")) / 1024.0; }

// The child of BM_MemoryHandOverFresh: QUENZO_BENCH_HAND_OVER names the memory file. Prints
//   {first hand-over ms} {median of the next 20 ms} {MB the saver adds} {entries} {MB the memory takes}
//   {one write ms} {end ms}
[[maybe_unused]] const bool hand_over_child = [] {
    const char* path = std::getenv("QUENZO_BENCH_HAND_OVER");
    if (!path) return false;
    const double empty = resident_mb();
    auto memory = memory::Memory::open(std::filesystem::path(path));
    auto saver = std::make_unique<memory::Saver>();
    const double before = resident_mb();
    const double first = hand_over(memory, *saver, 0);
    std::vector<double> next;
    for (int n = 1; n <= 20; ++n) next.push_back(hand_over(memory, *saver, n));
    saver->wait_idle();
    const double saver_mb = resident_mb() - before;
    auto start = Clock::now();
    hand_over(memory, *saver, 21);
    saver->wait_idle();
    const double write = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    hand_over(memory, *saver, 22);
    start = Clock::now();
    saver.reset();
    const double end = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%.4f %.4f %.1f %zu %.1f %.1f %.1f\n", first, median(next), saver_mb, memory.entries.size(),
                before - empty, write, end);
    std::fflush(stdout);
    std::_Exit(0);
}();

}  // namespace

// Saving a memory of 10,000 analysed tracks, as after each change in a large library.
static void BM_MemorySave10k(benchmark::State& state) {
    TempFolder folder;
    if (folder.path.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto memory = memory::Memory::open(folder.path / "analyses.tsv");
    bench_support::fill_large_memory(memory);
    for (auto _ : state) memory.save();
}
BENCHMARK(BM_MemorySave10k)->Unit(benchmark::kMillisecond);

static void BM_MemoryHandOver(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    auto memory = memory::Memory::open(memory_file(tracks));
    std::vector<double> times;
    {
        memory::Saver saver;
        int n = 0;
        for (auto _ : state) {
            const double ms = hand_over(memory, saver, ++n);
            state.SetIterationTime(ms / 1000.0);
            times.push_back(ms);
        }
    }
    state.counters["handover_median_ms"] = median(times);
    state.counters["handover_max_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_MemoryHandOver)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100)->Arg(10000)->Arg(50000);

static void BM_MemoryHandOverFresh(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const std::string file = memory_file(tracks).string();
    double first = 0, next = 0, saver_mb = 0, open_mb = 0, write_ms = 0, end_ms = 0;
    int runs = 0;
    for (auto _ : state) {
        const std::string line = bench_support::run_child("QUENZO_BENCH_HAND_OVER", file);
        double f = 0, m = 0, mb = 0, open = 0, w = 0, e = 0;
        std::size_t count = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %zu %lf %lf %lf", &f, &m, &mb, &count, &open, &w, &e) != 7 ||
            count != static_cast<std::size_t>(tracks)) {
            state.SkipWithError(line.empty() ? "the child did not answer" : line.c_str());
            break;
        }
        state.SetIterationTime(f / 1000.0);
        first += f;
        next += m;
        saver_mb += mb;
        open_mb += open;
        write_ms += w;
        end_ms += e;
        ++runs;
    }
    if (runs == 0) return;
    state.counters["first_ms"] = first / runs;
    state.counters["next_median_ms"] = next / runs;
    state.counters["saver_mb"] = saver_mb / runs;
    state.counters["open_mb"] = open_mb / runs;
    state.counters["write_ms"] = write_ms / runs;
    state.counters["end_ms"] = end_ms / runs;
}
BENCHMARK(BM_MemoryHandOverFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->Arg(10000)->Arg(50000);
