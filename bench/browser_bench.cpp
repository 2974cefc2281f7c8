// The library browser over a 100,000-track library, headless: a frame of the panel scrolled to the
// middle of the whole library with nothing to refresh, and the frame in which a one-word search
// refreshes the list.

#include <memory>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/frame_steps.h"
#include "library/album_order.h"
#include "library/fold.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/headless_imgui.h"

namespace {

const char* const WORDS[] = {"love", "night", "dance", "city", "été", "cœur", "fire", "dream", "soleil", "rain",
                             "blue", "électrique", "midnight", "ocean", "gold", "shadow", "river", "heart", "storm",
                             "light", "velvet", "noir", "echo", "wild", "stone", "silver", "garden", "mirror"};
constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

std::string phrase(std::mt19937& rng, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i) out += ' ';
        out += WORDS[rng() % WORD_COUNT];
    }
    return out;
}

// 100,000 tracks in albums of ten, half of them analysed, in a tree of 60 playlists.
library::Library big_library(memory::Memory& memory) {
    std::mt19937 rng(7);
    library::Library lib;
    lib.source = "/musique/Library.xml";
    lib.playlists.push_back({"Toute la musique", {}, 0, false});
    std::string artist;
    std::string album;
    for (std::size_t i = 0; i < 100'000; ++i) {
        if (i % 10 == 0) {
            artist = phrase(rng, 2);
            album = phrase(rng, 3);
        }
        library::Track t;
        t.title = phrase(rng, 1 + static_cast<int>(rng() % 4));
        t.artist = artist;
        t.album = album;
        t.track_number = static_cast<std::int64_t>(i % 10 + 1);
        t.duration_ms = 120'000 + rng() % 300'000;
        t.path = fmt::format("/musique/{}/{}/{:02} {}.mp3", artist, album, i % 10 + 1, t.title);
        if (i % 2 == 0) {
            memory::Memo memo;
            memo.bpm = 90.0 + static_cast<double>(rng() % 700) / 10.0;
            memo.key = static_cast<std::uint8_t>(rng() % 24);
            memory.put(*t.path, memory::Entry{0, memo});
        }
        lib.playlists[0].tracks.push_back(i);
        lib.tracks.push_back(std::move(t));
    }
    // As the loaders do: the search keys once every track is read, playlist 0 in album order.
    for (library::Track& t : lib.tracks) {
        t.search_key = library::fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
    }
    library::sort_by_album(lib.tracks, lib.playlists[0].tracks);
    for (int folder = 0; folder < 10; ++folder) {
        lib.playlists.push_back({fmt::format("Dossier {}", folder), {}, 0, true});
        for (int list = 0; list < 5; ++list) {
            library::Playlist playlist{fmt::format("Liste {}.{}", folder, list), {}, 1, false};
            for (int k = 0; k < 200; ++k) playlist.tracks.push_back(rng() % lib.tracks.size());
            lib.playlists.push_back(std::move(playlist));
        }
    }
    return lib;
}

// The app with the library shown, deck A holding a track in A minor, covers answered at once.
struct Browser {
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    std::unique_ptr<app::App> app = std::make_unique<app::App>();

    Browser() {
        app->library = big_library(app->memory);
        app->decks[0].loaded = app::LoadedTrack{};
        app->decks[0].loaded->key = 21;
        app->decks[0].track = 50'000;
        const platform::Image cover{96, 96, std::vector<std::uint8_t>(96 * 96 * 4, 128)};
        app->covers.start(context.repainter(), [cover](const std::filesystem::path&) { return covers::Read(cover); });
        app::refresh_search(*app);
        app->scroll_to_row = app->filtered.size() / 2;
    }

    // One frame: the cover results, then the panel in a window the size of the library panel.
    void frame() {
        ImGui::NewFrame();
        app->covers.poll(context);
        ImGui::SetNextWindowPos(ImVec2(0, 60));
        ImGui::SetNextWindowSize(ImVec2(330, 840));
        ImGui::Begin("library", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        app->library_panel(context);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
};

void BM_BrowserFrame100k(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    {
        Browser browser;
        // Settle: the scroll taken, the visible covers read and uploaded.
        for (int i = 0; i < 60; ++i) {
            browser.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto _ : state) browser.frame();
        state.counters["covers"] = static_cast<double>(browser.app->covers.size());
        state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_BrowserFrame100k)->Unit(benchmark::kMillisecond);

// Each iteration types another one-word search: the list refreshes over the 100,000 tracks and the
// panel draws the new list in the same frame.
void BM_BrowserFrame100kSearch(benchmark::State& state) {
    ImGuiContext* imgui = bench_support::headless_imgui(state);
    if (!imgui) return;
    {
        Browser browser;
        for (int i = 0; i < 10; ++i) browser.frame();
        std::size_t word = 0;
        std::size_t shown = 0;
        double refresh = 0;
        for (auto _ : state) {
            browser.app->search = WORDS[word++ % WORD_COUNT];
            browser.app->filter_dirty = true;
            const auto start = std::chrono::steady_clock::now();
            app::refresh_search(*browser.app);
            refresh += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            browser.frame();
            shown += browser.app->filtered.size();
        }
        const auto n = static_cast<double>(state.iterations());
        state.counters["shown"] = static_cast<double>(shown) / n;
        state.counters["refresh_ms"] = refresh / n;
    }
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_BrowserFrame100kSearch)->Unit(benchmark::kMillisecond);

}  // namespace
