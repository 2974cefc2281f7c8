// The main road on the virtual sound devices of scripts/test: Quenzo started on a folder scans it,
// a track of it loads onto deck A and plays, a one-beat loop repeats it and a hot cue jumps in it,
// all measured from what reaches the JACK playback ports. The track is a slow sweep (400 Hz + 100 Hz
// per second of track time) over low thumps at 120 BPM, so the pitch heard tells the track position.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "app/app.h"
#include "app_fixture.h"
#include "config/temp_home.h"
#include "platform/audio/portaudio_host.h"
#include "support/jack_probe.h"
#include "support/temp_dir.h"
#include "support/virtual_devices_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t RATE = 44100;
constexpr double SWEEP_BASE = 400.0;   // Hz at the start of the track
constexpr double SWEEP_SLOPE = 100.0;  // Hz per second of track time
constexpr double SECONDS = 12.0;

// The sweep at 0.5 and a 60 Hz thump every half second from 0.1 s.
std::vector<float> sweep_with_thumps() {
    const auto frames = static_cast<std::size_t>(SECONDS * RATE);
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double phase = 2 * std::numbers::pi * (SWEEP_BASE * t + SWEEP_SLOPE * t * t / 2);
        double x = 0.5 * std::sin(phase);
        const double since = std::fmod(t + 0.4, 0.5);  // time since the last thump (at 0.1 + k / 2)
        if (t >= 0.1 && since < 0.05) x += 0.3 * std::exp(-since * 60) * std::sin(2 * std::numbers::pi * 60 * since);
        s[2 * i] = s[2 * i + 1] = static_cast<float>(x);
    }
    return s;
}

// The track position at which the sweep has a frequency.
double position_of(double frequency) { return (frequency - SWEEP_BASE) / SWEEP_SLOPE; }

// The first difference, which keeps the sweep and all but removes the low thumps.
std::vector<double> high_passed(const std::vector<float>& x) {
    std::vector<double> d(x.size() > 0 ? x.size() - 1 : 0);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = double(x[i + 1]) - x[i];
    return d;
}

// The frequency over [from, from + length) from its upward zero crossings, placed between samples;
// absent with fewer than three crossings.
std::optional<double> frequency_in(const std::vector<double>& x, std::size_t from, std::size_t length) {
    std::vector<double> crossings;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(x.size(), from + length); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
    if (crossings.size() < 3) return std::nullopt;
    return (crossings.size() - 1) * double(RATE) / (crossings.back() - crossings.front());
}

// Window by window (10 ms), the track position the pitch tells; -1 where it cannot be told.
constexpr std::size_t WINDOW = 441;
constexpr double WINDOW_S = double(WINDOW) / RATE;
std::vector<double> positions(const std::vector<double>& heard) {
    std::vector<double> at;
    for (std::size_t w = 0; w + WINDOW <= heard.size(); w += WINDOW) {
        const auto f = frequency_in(heard, w, WINDOW);
        at.push_back(f ? position_of(*f) : -1);
    }
    return at;
}

// Whether window w's position follows a neighbour's by one window of track time: the windows that
// hold the loop's seam, a jump, or a block that the busy test server delivered late do not.
bool steady(const std::vector<double>& at, std::size_t w) {
    auto follows = [&](std::size_t a, std::size_t b) {
        return at[a] >= 0 && at[b] >= 0 && std::abs(at[b] - at[a] - WINDOW_S) < 0.003;
    };
    return (w > 0 && follows(w - 1, w)) || (w + 1 < at.size() && follows(w, w + 1));
}

// One round of a loop as heard: when it began (window index) and the track stretch it covered
// (lowest and highest steady positions).
struct Round {
    std::size_t window = 0;
    double from = 1e9;
    double to = -1e9;
};

// The complete rounds heard: the stretches between two places where the track position falls back
// by more than `drop` seconds.
std::vector<Round> rounds(const std::vector<double>& at, double drop) {
    std::vector<Round> all;
    std::optional<std::size_t> last;  // the last steady window
    for (std::size_t w = 0; w < at.size(); ++w) {
        if (!steady(at, w)) continue;
        if (last && at[*last] - at[w] > drop) all.push_back(Round{w});
        if (!all.empty()) {
            all.back().from = std::min(all.back().from, at[w]);
            all.back().to = std::max(all.back().to, at[w]);
        }
        last = w;
    }
    if (!all.empty()) all.pop_back();  // the recording ends inside it
    return all;
}

class MainRoadOnDevices : public support::VirtualDevicesFixture {
protected:
    void SetUp() override {
        support::VirtualDevicesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
        ::unsetenv("QUENZO_CAPTURE");
    }

    // Runs frames for `duration`, or until `done` holds.
    template <typename Done>
    bool frames_until(app::App& app, std::chrono::milliseconds duration, Done done) {
        for (auto until = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < until;) {
            frames_.frame(app);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    void frames_for(app::App& app, std::chrono::milliseconds duration) {
        frames_until(app, duration, [] { return false; });
    }

    // Records `seconds` of playback port 1 while frames run.
    std::vector<float> record_port1(app::App& app, double seconds, const std::function<void()>& midway = {},
                                    double midway_after = 0) {
        // `got` belongs to the recorder thread until `recorded` says it is done, and is read here only
        // after the join.
        std::optional<support::JackProbe::Recording> got;
        std::atomic<bool> recorded = false;
        std::thread recorder([&] {
            got = probe_->record(static_cast<std::size_t>(seconds * probe_->rate()));
            recorded.store(true, std::memory_order_release);
        });
        const auto start = std::chrono::steady_clock::now();
        bool acted = !midway;
        while (!recorded.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds + 10)) {
            if (!acted && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(midway_after)) {
                midway();
                acted = true;
            }
            frames_.frame(app);
            std::this_thread::sleep_for(5ms);
        }
        recorder.join();
        EXPECT_TRUE(got) << "the JACK probe recorded nothing in time";
        return got ? (*got)[0] : std::vector<float>{};
    }

    test_support::TempDir home_;
    testing_support::SavedEnv saved_home_{"HOME"};
    testing_support::SavedEnv saved_xdg_{"XDG_CONFIG_HOME"};
    testing_support::SavedEnv saved_capture_{"QUENZO_CAPTURE"};
    app_test::Frames frames_;
};

TEST_F(MainRoadOnDevices, AScannedTrackPlaysLoopsOnOneBeatAndJumpsToAHotCue) {
    ASSERT_EQ(probe_->rate(), RATE) << "the virtual devices run at 44.1 kHz";
    const fs::path music = home_.path() / "Musique";
    fs::create_directories(music / "Autres");
    fixtures::write_wav16(music / "balayage.wav", RATE, 2, sweep_with_thumps());
    fixtures::write_wav16(music / "Autres" / "la.wav", RATE, 2, fixtures::stereo_tones(RATE, 2.0));
    fixtures::write_wav16(music / "Autres" / "silence.wav", RATE, 2, std::vector<float>(2 * RATE, 0.0f));

    auto app = app::App::create(frames_.context, platform::portaudio_host(), music);
    ASSERT_TRUE(app->engine) << app->engine_error.value_or("");
    ASSERT_TRUE(frames_until(*app, 20s, [&] { return app->library.has_value(); })) << app->status;
    ASSERT_EQ(app->library->tracks.size(), 3u);
    const auto sweep = std::find_if(app->library->tracks.begin(), app->library->tracks.end(),
                                    [](const library::Track& t) { return t.title == "balayage"; });
    ASSERT_NE(sweep, app->library->tracks.end());

    app->load_into(0, static_cast<std::size_t>(sweep - app->library->tracks.begin()), frames_.context, false);
    ASSERT_TRUE(frames_until(*app, 30s, [&] { return app->decks[0].loaded && !app->decks[0].loading; }))
        << app->decks[0].error.value_or("");
    app->play(0);
    frames_for(*app, 600ms);

    // Deck A's sweep reaches the master, at the place the deck has got to.
    {
        const std::vector<float> heard = record_port1(*app, 0.5);
        EXPECT_GT(support::rms(heard), 0.1);
        const auto f = frequency_in(high_passed(heard), 0, heard.size());
        ASSERT_TRUE(f);
        EXPECT_GT(position_of(*f), 0.4);
        EXPECT_LT(position_of(*f), 3.0);
    }

    // A one-beat loop: what is heard repeats with the loop's length, within the loop's stretch.
    app->beat_loop(0, 1.0);
    ASSERT_TRUE(app->decks[0].loop_range);
    const auto [loop_start, loop_end] = *app->decks[0].loop_range;
    const double beat = app->decks[0].loaded->bpm ? 60.0 / *app->decks[0].loaded->bpm : 0.5;
    EXPECT_NEAR((loop_end - loop_start) / RATE, beat, 1e-9);
    frames_for(*app, 1200ms);  // the loop is reached and goes round at least once
    {
        const std::vector<Round> heard = rounds(positions(high_passed(record_port1(*app, 4.0))), 0.25);
        const double start_s = loop_start / RATE;
        const double end_s = loop_end / RATE;
        ASSERT_GE(heard.size(), 5u) << "the loop goes round";
        std::vector<double> spacings;
        std::size_t whole = 0;
        for (std::size_t r = 0; r < heard.size(); ++r) {
            SCOPED_TRACE(r);
            // The track heard never leaves the loop.
            EXPECT_GT(heard[r].from, start_s - 0.005);
            EXPECT_LT(heard[r].to, end_s + 0.005);
            // A window tells the position at its middle, and those just after the seam (where the
            // beat's thump also sits) are not steady: a whole round is heard from at most 50 ms
            // after the loop's start to at most 30 ms before its end. A block that the busy test
            // server delivers late can blur one round, so most rounds, not all, must show it.
            whole += heard[r].from < start_s + 0.05 && heard[r].to > end_s - 0.03;
            if (r > 0) spacings.push_back(double(heard[r].window - heard[r - 1].window) * WINDOW_S);
        }
        EXPECT_GE(double(whole), 0.6 * double(heard.size())) << "rounds that cover the whole loop";
        std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
        EXPECT_NEAR(spacings[spacings.size() / 2], end_s - start_s, 0.015) << "seconds between two rounds";
    }

    // Leaving the loop, then a stored hot cue at 8 s, well ahead: the sweep goes on from there.
    app->beat_loop(0, 1.0);
    EXPECT_FALSE(app->decks[0].loop_range);
    app->decks[0].hot_cues[0] = 8.0;
    {
        const std::vector<double> at =
            positions(high_passed(record_port1(*app, 1.2, [&] { app->hot_cue(0, 0); }, 0.4)));
        // The jump: the first window after which the track is heard steadily more than a second
        // further on than the steady window before it.
        std::size_t jump = 0;
        std::optional<std::size_t> before;
        for (std::size_t w = 0; w + 1 < at.size() && jump == 0; ++w) {
            if (!steady(at, w)) continue;
            if (before && at[w] > at[*before] + 1.0 && steady(at, w + 1)) jump = *before + 1;
            before = w;
        }
        ASSERT_GT(jump, 0u) << "no jump heard";
        // The steady positions after it (leaving out the window the jump lies in), against the time
        // since the start of the jump's window; each tells the middle of its window, so the landing
        // point comes out within half a window. Medians, so that a block the busy test server delivers
        // late cannot pull the result: the speed (Theil-Sen slope) and where the deck landed.
        std::vector<double> xs, ys;
        for (std::size_t w = jump + 1; w < std::min(at.size(), jump + 40); ++w) {
            if (!steady(at, w)) continue;
            xs.push_back(double(w - jump) * WINDOW_S);
            ys.push_back(at[w]);
        }
        ASSERT_GT(xs.size(), 20u);
        auto median = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        std::vector<double> slopes, starts;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            starts.push_back(ys[i] - xs[i]);
            for (std::size_t j = i + 1; j < xs.size(); ++j) {
                if (xs[j] - xs[i] >= 0.1) slopes.push_back((ys[j] - ys[i]) / (xs[j] - xs[i]));
            }
        }
        const double slope = median(slopes);
        const double landed = median(starts);
        EXPECT_NEAR(slope, 1.0, 0.05) << "seconds of track per second heard";
        EXPECT_NEAR(landed, 8.0, 0.03) << "where the hot cue jump landed, in track seconds";
    }
}

}  // namespace
