// Recording from the top bar on the virtual devices of scripts/test: with two tones playing on both
// decks, a click on REC in a frame of App::ui, three seconds of frames at about 60 Hz, a click on the
// clock: the file lies in the recordings folder, lasts as long as the engine played between the
// clicks and holds both tones at the level the device played them, and the status line offers to
// show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <future>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "analysis/analysis.h"
#include "analysis/fixtures.h"
#include "app/rec_dir.h"
#include "app_fixture.h"
#include "engine/engine.h"
#include "support/drawn_text.h"
#include "support/virtual_devices_fixture.h"
#include "ui/panels.h"

namespace {

using namespace std::chrono_literals;

constexpr double TONES[] = {330, 550};  // Hz, deck A and deck B
constexpr double RECORD_SECS = 3;

// Amplitude of the sine of `frequency` in the channel `channel` of interleaved stereo `samples`
// (Hann window, Goertzel).
double tone_level(std::span<const float> samples, std::size_t channel, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, weights = 0;
    const std::size_t n = samples.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        weights += hann;
        const double s0 = hann * samples[2 * i + channel] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0.0)) / weights;
}

// The tone's level over each eighth of a second of `samples`.
std::vector<double> eighths_tone_levels(std::span<const float> samples, std::size_t channel, double frequency,
                                        double rate) {
    const auto window = static_cast<std::size_t>(rate / 8);
    std::vector<double> levels;
    for (std::size_t start = 0; (start + window) * 2 <= samples.size(); start += window)
        levels.push_back(tone_level(samples.subspan(start * 2, window * 2), channel, frequency, rate));
    return levels;
}

// The tone's level in the file: the median of its eighths of a second.
double steady_tone_level(std::span<const float> samples, std::size_t channel, double frequency, double rate) {
    auto levels = eighths_tone_levels(samples, channel, frequency, rate);
    if (levels.empty()) return 0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// The tone's level as the device played it: the loudest of its eighths of a second. On a busy
// machine the device plays silence where the render came late; a gap or a jump of phase only
// lowers an eighth's level, never raises it, and may spoil most of them.
double heard_tone_level(std::span<const float> samples, std::size_t channel, double frequency, double rate) {
    const auto levels = eighths_tone_levels(samples, channel, frequency, rate);
    return levels.empty() ? 0 : *std::ranges::max_element(levels);
}

class RecordingOnDevices : public support::VirtualDevicesFixture {
protected:
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
        VirtualDevicesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app.crossfader = 0.5f;
        auto started = app_test::start_on_devices(app);
        ASSERT_TRUE(started) << started.error();
        app.library.emplace();
        for (std::size_t d = 0; d < 2; ++d) {
            const auto rate = app.engine->rate;
            std::vector<float> samples(static_cast<std::size_t>(20 * rate) * 2);
            for (std::size_t i = 0; i < samples.size() / 2; ++i) {
                const auto x = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * TONES[d] * static_cast<double>(i) / rate));
                samples[2 * i] = x;
                samples[2 * i + 1] = x;
            }
            const auto path = dir.path() / ("ton" + std::to_string(d) + ".wav");
            fixtures::write_wav16(path, rate, 2, samples);
            library::Track track;
            track.title = "Ton " + std::to_string(d);
            track.path = path;
            app.library->tracks.push_back(std::move(track));
        }
    }

    // One frame at about 60 Hz, the pointer at `pointer` and pressed when `down`.
    void frame(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        ImGui::GetIO().MousePos = pointer;
        ImGui::GetIO().MouseDown[0] = down;
        frames.frame(app);
        std::this_thread::sleep_for(16ms);
    }

    // A click on the centre of the first text of the top bar that starts with `prefix`. Return:
    // deck A's position, in frames, when the button was let go (the frame that takes the click
    // starts then).
    double click_top_bar(std::string_view prefix) {
        const ImGuiWindow* header = ImGui::FindWindowByName(app::HEADER_PANEL);
        if (!header) {
            ADD_FAILURE() << "no top bar";
            return 0;
        }
        for (const auto& text : test_support::drawn_texts(*header->DrawList)) {
            if (!text.text.starts_with(prefix)) continue;
            const ImVec2 at = text.bounds.GetCenter();
            frame(at);
            frame(at, true);
            const double let_go = app.deck_position(0);
            frame(at, false);
            return let_go;
        }
        ADD_FAILURE() << "no \"" << prefix << "\" in the top bar";
        return 0;
    }

    fixtures::TempDir home;  // HOME and the settings' folder: the recordings folder is made in it
    fixtures::TempDir dir;
    app_test::Frames frames;
    app::App app;
};

TEST_F(RecordingOnDevices, RecFromTheTopBarRecordsWhatIsHeard) {
    app.load_into(0, 0, frames.context, false);
    app.load_into(1, 1, frames.context, false);
    for (int i = 0; i < 600 && !(app.decks[0].loaded && app.decks[1].loaded); ++i) frame();
    ASSERT_TRUE(app.decks[0].loaded && app.decks[1].loaded) << "both tones loaded";
    app.play(0);
    app.play(1);
    for (int i = 0; i < 600 && !(app.deck_playing(0) && app.deck_playing(1)); ++i) frame();
    ASSERT_TRUE(app.deck_playing(0) && app.deck_playing(1));
    // What the device plays, for the level.
    const auto heard = record(1);

    frame();
    const double rec_at = click_top_bar("REC");
    ASSERT_TRUE(app.recording) << "REC started a recording";
    const auto path = app.recording->path;
    EXPECT_EQ(path.parent_path(), app::rec_dir(app.settings));
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::duration<double>(RECORD_SECS)) frame();
    const double stop_at = click_top_bar("0:0");
    const double clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(app.recording) << "the clock's click stopped it";
    // The engine's time, not the wall clock's: deck A plays its tone at its own speed, one frame
    // per frame rendered. A busy machine makes the device call the render late (without real-time
    // scheduling, the device plays silence meanwhile): the mix holds fewer frames than the wall
    // clock counts, none of them lost.
    const double ran = (stop_at - rec_at) / app.engine->rate;

    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(app.rec_message);
    EXPECT_EQ(app.rec_message->path, path);
    frame();
    const ImGuiWindow* status = ImGui::FindWindowByName(app::STATUS_PANEL);
    ASSERT_NE(status, nullptr);
    const auto texts = test_support::drawn_texts(*status->DrawList);
    EXPECT_TRUE(test_support::find_text(texts, "Afficher")) << "the status line offers to show the file";

    auto loaded = analysis::load_with(path, analysis::Known{});
    ASSERT_TRUE(loaded) << loaded.error();
    const analysis::TrackAudio& audio = *loaded->audio;
    const double secs = static_cast<double>(audio.frames) / audio.rate;
    std::printf("enregistrement : %.3f s pour %.3f s joués entre les clics (%.3f s à l'horloge)\n", secs, ran, clock);
    EXPECT_NEAR(secs, ran, 0.25) << "as long as the engine played between the clicks";

    ASSERT_FALSE(heard.empty());
    ASSERT_GE(audio.frames, audio.rate);
    // One second from the middle of the file against what the device played.
    const std::span<const float> middle(audio.samples.data() + (audio.frames / 2 - audio.rate / 2) * 2, audio.rate * 2);
    std::vector<float> played(heard[0].size() * 2);
    for (std::size_t i = 0; i < heard[0].size(); ++i) {
        played[2 * i] = heard[0][i];
        played[2 * i + 1] = heard[1][i];
    }
    for (std::size_t d = 0; d < 2; ++d) {
        const double in_file = steady_tone_level(middle, 0, TONES[d], audio.rate);
        const double on_device = heard_tone_level(played, 0, TONES[d], probe_->rate());
        std::printf("ton %zu : %.4f dans le fichier, %.4f sur la sortie\n", d, in_file, on_device);
        EXPECT_GT(on_device, 0.05) << "deck " << d << " was heard";
        EXPECT_NEAR(20 * std::log10(in_file / on_device), 0, 0.5) << "deck " << d << ": the level heard";
    }
}

}  // namespace
