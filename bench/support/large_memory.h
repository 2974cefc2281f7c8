#pragma once
// The analysis memory of a large library, for the benchmarks that save it: 10,000 analysed tracks
// under paths as long as a real collection's, each with a hot cue, every other one with two.

#include <cstdint>
#include <string>

#include "memory/memory.h"

namespace bench_support {

inline void fill_large_memory(memory::Memory& memory, int tracks = 10000) {
    for (int i = 0; i < tracks; ++i) {
        memory::Memo memo;
        memo.bpm = 90.0 + (i % 600) * 0.1;
        memo.offset = (i % 1000) * 0.001;
        memo.key = static_cast<std::uint8_t>(i % 24);
        memo.cues[0] = i * 0.37;
        if (i % 2) memo.cues[2] = i * 0.53;
        memory.entries["/home/dj/Musique/Artiste " + std::to_string(i % 300) + "/Album " + std::to_string(i % 41) +
                       "/" + std::to_string(i) + " - Titre du morceau.mp3"] = {static_cast<std::uint64_t>(1600000000 + i),
                                                                               memo};
    }
}

}  // namespace bench_support
