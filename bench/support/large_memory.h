#pragma once
// The analysis memory of a large library, for the benchmarks that save it: 10,000 analysed tracks
// (or as many as asked) under paths as long as a real collection's, each with a hot cue, every
// other one with two.

#include <cstdint>
#include <filesystem>
#include <string>

#include "memory/memory.h"

namespace bench_support {

// The path of track `i` of the large memory.
inline std::string large_memory_track(int i) {
    return "/home/dj/Musique/Artiste " + std::to_string(i % 300) + "/Album " + std::to_string(i % 41) + "/" +
           std::to_string(i) + " - Titre du morceau.mp3";
}

inline void fill_large_memory(memory::Memory& memory, int tracks = 10000) {
    for (int i = 0; i < tracks; ++i) {
        memory::Memo memo;
        memo.bpm = 90.0 + (i % 600) * 0.1;
        memo.offset = (i % 1000) * 0.001;
        memo.key = static_cast<std::uint8_t>(i % 24);
        memo.cues[0] = i * 0.37;
        if (i % 2) memo.cues[2] = i * 0.53;
        memory.put(large_memory_track(i), {static_cast<std::uint64_t>(1600000000 + i), memo});
    }
}

// Writes the large memory of `tracks` entries to the file at `path`.
inline void write_large_memory(const std::filesystem::path& path, int tracks) {
    auto memory = memory::Memory::open(std::nullopt);
    memory.path = path;
    fill_large_memory(memory, tracks);
    memory.save();
}

}  // namespace bench_support
