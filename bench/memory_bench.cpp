#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "memory/memory.h"
#include "support/large_memory.h"

// Saving a memory of 10,000 analysed tracks, as after each change in a large library.
static void BM_MemorySave10k(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "quenzo-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto memory = memory::Memory::open(std::filesystem::path(folder) / "analyses.tsv");
    bench_support::fill_large_memory(memory);
    for (auto _ : state) memory.save();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_MemorySave10k)->Unit(benchmark::kMillisecond);
