// Library benchmarks: reading a large export, the search and the album sort.
#include <benchmark/benchmark.h>

#include <fstream>
#include <numeric>
#include <random>

#include <fmt/format.h>

#include "library/album_order.h"
#include "library/fold.h"
#include "library/library.h"
#include "library/refilter.h"

namespace {

const char* const WORDS[] = {"love", "night", "dance", "city", "été", "cœur", "fire", "dream", "soleil", "rain",
                             "Ölüm", "blue", "électrique", "midnight", "ocean", "gold", "shadow", "river",
                             "Ναός", "heart", "storm", "light", "velvet", "noir", "echo", "wild", "stone",
                             "silver", "garden", "mirror"};
constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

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

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    return out;
}

// A 50,000-track export with 20 playlists (about 100 MB), shaped like the real one:
// every track carries the usual thirty-odd keys.
std::filesystem::path write_export() {
    auto path = std::filesystem::temp_directory_path() / fmt::format("quenzo_bench_{}.xml", ::getpid());
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(42);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n\t<key>Minor Version</key><integer>1</integer>\n"
           "\t<key>Application Version</key><string>12.9.5.5</string>\n\t<key>Tracks</key>\n\t<dict>\n";
    const int tracks = 50000;
    for (int i = 0; i < tracks; ++i) {
        int id = 1000 + i * 2;
        std::string artist = phrase(rng, 2);
        std::string album = phrase(rng, 3);
        std::string title = phrase(rng, 1 + static_cast<int>(rng() % 4));
        out << fmt::format(
            "\t\t<key>{0}</key>\n\t\t<dict>\n"
            "\t\t\t<key>Track ID</key><integer>{0}</integer>\n"
            "\t\t\t<key>Size</key><integer>{1}</integer>\n"
            "\t\t\t<key>Total Time</key><integer>{2}</integer>\n"
            "\t\t\t<key>Disc Number</key><integer>1</integer>\n"
            "\t\t\t<key>Disc Count</key><integer>1</integer>\n"
            "\t\t\t<key>Track Number</key><integer>{3}</integer>\n"
            "\t\t\t<key>Track Count</key><integer>12</integer>\n"
            "\t\t\t<key>Year</key><integer>{4}</integer>\n"
            "\t\t\t<key>BPM</key><integer>{5}</integer>\n"
            "\t\t\t<key>Date Modified</key><date>2021-03-04T10:11:12Z</date>\n"
            "\t\t\t<key>Date Added</key><date>2021-03-04T10:11:12Z</date>\n"
            "\t\t\t<key>Bit Rate</key><integer>320</integer>\n"
            "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
            "\t\t\t<key>Play Count</key><integer>{6}</integer>\n"
            "\t\t\t<key>Play Date</key><integer>3698765432</integer>\n"
            "\t\t\t<key>Play Date UTC</key><date>2021-03-05T20:21:22Z</date>\n"
            "\t\t\t<key>Skip Count</key><integer>1</integer>\n"
            "\t\t\t<key>Skip Date</key><date>2021-03-06T20:21:22Z</date>\n"
            "\t\t\t<key>Release Date</key><date>2019-01-01T00:00:00Z</date>\n"
            "\t\t\t<key>Normalization</key><integer>1234</integer>\n"
            "\t\t\t<key>Artwork Count</key><integer>1</integer>\n"
            "\t\t\t<key>Sort Album</key><string>{8}</string>\n"
            "\t\t\t<key>Sort Artist</key><string>{7}</string>\n"
            "\t\t\t<key>Sort Name</key><string>{9}</string>\n"
            "\t\t\t<key>Persistent ID</key><string>{10:016X}</string>\n"
            "\t\t\t<key>Track Type</key><string>File</string>\n"
            "\t\t\t<key>File Folder Count</key><integer>5</integer>\n"
            "\t\t\t<key>Library Folder Count</key><integer>1</integer>\n"
            "\t\t\t<key>Name</key><string>{9}</string>\n"
            "\t\t\t<key>Artist</key><string>{7}</string>\n"
            "\t\t\t<key>Album Artist</key><string>{7}</string>\n"
            "\t\t\t<key>Composer</key><string>{7}</string>\n"
            "\t\t\t<key>Album</key><string>{8}</string>\n"
            "\t\t\t<key>Genre</key><string>Electronic</string>\n"
            "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n"
            "\t\t\t<key>Comments</key><string>Remastered edition, bought on vinyl first and then "
            "ripped at 320 kbit/s for the club sets of the summer tour</string>\n"
            "\t\t\t<key>Location</key><string>file:///Users/dj/Music/iTunes/iTunes%20Media/Music/"
            "{7}/{8}/{3:02}%20{9}%20(Extended%20Mix%20Caf%C3%A9%20Version).mp3</string>\n"
            "\t\t</dict>\n",
            id, 5000000 + rng() % 10000000, 120000 + rng() % 300000, 1 + rng() % 12, 1970 + rng() % 55,
            90 + rng() % 60, rng() % 50, xml_escape(artist), xml_escape(album), xml_escape(title),
            (static_cast<std::uint64_t>(rng()) << 32) | rng());
    }
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (int p = 0; p < 20; ++p) {
        out << fmt::format("\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist {}</string>\n"
                           "\t\t\t<key>Playlist ID</key><integer>{}</integer>\n"
                           "\t\t\t<key>Playlist Persistent ID</key><string>PL{:04}</string>\n",
                           p, 90000 + p, p);
        if (p > 0 && p % 5 != 0) out << fmt::format("\t\t\t<key>Parent Persistent ID</key><string>PL{:04}</string>\n", p - p % 5);
        if (p % 5 == 0) out << "\t\t\t<key>Folder</key><true/>\n";
        out << "\t\t\t<key>All Items</key><true/>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        int items = p % 5 == 0 ? 0 : 2500;
        for (int k = 0; k < items; ++k) {
            out << fmt::format("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>{}</integer>\n\t\t\t\t</dict>\n",
                               1000 + static_cast<int>(rng() % tracks) * 2);
        }
        out << "\t\t\t</array>\n\t\t</dict>\n";
    }
    out << "\t</array>\n</dict>\n</plist>\n";
    return path;
}

library::Library memory_library(std::size_t count) {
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
        t.search_key = library::fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
        lib.tracks.push_back(std::move(t));
    }
    library::Playlist all{library::ALL_MUSIC, std::vector<std::size_t>(count), 0, false};
    std::iota(all.tracks.begin(), all.tracks.end(), std::size_t{0});
    library::sort_by_album(lib.tracks, all.tracks);
    lib.playlists.push_back(std::move(all));
    return lib;
}

// The generated export, written once when first needed and removed at exit.
struct ExportFile {
    std::filesystem::path path = write_export();
    ~ExportFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void BM_LoadXml50k(benchmark::State& state) {
    static const ExportFile file;
    const std::filesystem::path& path = file.path;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    for (auto _ : state) {
        auto lib = library::Library::load(path);
        if (!lib || lib->tracks.size() != 50000 || lib->playlists.size() != 21) {
            state.SkipWithError(lib ? "wrong library" : lib.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(lib->tracks.data());
    }
}
BENCHMARK(BM_LoadXml50k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Refilter100k(benchmark::State& state) {
    static const library::Library lib = memory_library(100000);
    std::vector<std::size_t> filtered;
    for (auto _ : state) {
        library::refilter(&lib, "Love Night", 0, filtered);
        benchmark::DoNotOptimize(filtered.data());
    }
    state.counters["found"] = static_cast<double>(filtered.size());
}
BENCHMARK(BM_Refilter100k)->Unit(benchmark::kMillisecond);

void BM_AlbumOrder100k(benchmark::State& state) {
    static const library::Library lib = memory_library(100000);
    std::vector<std::size_t> order(lib.tracks.size());
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        library::sort_by_album(lib.tracks, order);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_AlbumOrder100k)->Unit(benchmark::kMillisecond);

}  // namespace
