// One load of one file in a fresh process, as the first load after the program starts
// (no decoder, plan or page of an earlier load is warm). Prints one line:
//   {load seconds} {peak MB above the process before the load} {decoded samples MB} {cover's larger side, 0 without}
// or an error on stderr with exit status 1.
//
//   quenzo_first_load [--warm] FILE
//
// --warm starts a picture worker before the load, as Quenzo's browser does when the program
// starts, so that the load finds one ready as a user's first load does.
// quenzo_bench runs it once per repetition of the loading benchmarks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "../support/peak_memory.h"

int main(int argc, char** argv) {
    const bool warm = argc == 3 && std::string_view(argv[1]) == "--warm";
    if (argc != 2 && !warm) {
        std::fprintf(stderr, "usage: quenzo_first_load [--warm] FILE\n");
        return 2;
    }
    const char* const file = argv[argc - 1];
    if (warm) analysis::warm_cover_decoders();
    double seconds = 0;
    std::shared_ptr<const analysis::TrackAudio> audio;
    unsigned cover = 0;
    std::string error;
    const double peak = bench_support::peak_mb([&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto result = analysis::load_with(file, std::nullopt);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!result) {
            error = result.error();
            return false;
        }
        audio = result->audio;
        if (result->cover) cover = std::max(result->cover->width, result->cover->height);
        return true;
    });
    if (!audio) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double samples_mb = static_cast<double>(audio->samples.size() * sizeof(float)) / (1024.0 * 1024.0);
    std::printf("%.6f %.3f %.3f %u\n", seconds, peak, samples_mb, cover);
    return 0;
}
