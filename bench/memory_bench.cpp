#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "memory/memory.h"

// Saving a memory of 10,000 analysed tracks, as after each change in a large library.
static void BM_MemorySave10k(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "quenzo-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto memory = memory::Memory::open(std::filesystem::path(folder) / "analyses.tsv");
    for (int i = 0; i < 10000; ++i) {
        memory::Memo memo;
        memo.bpm = 90.0 + (i % 600) * 0.1;
        memo.offset = (i % 1000) * 0.001;
        memo.key = static_cast<std::uint8_t>(i % 24);
        memo.cues[0] = i * 0.37;
        if (i % 2) memo.cues[2] = i * 0.53;
        memory.entries["/home/dj/Musique/Artiste " + std::to_string(i % 300) + "/Album " +
                       std::to_string(i % 41) + "/" + std::to_string(i) + " - Titre du morceau.mp3"] = {
            static_cast<std::uint64_t>(1600000000 + i), memo};
    }
    for (auto _ : state) memory.save();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_MemorySave10k)->Unit(benchmark::kMillisecond);
