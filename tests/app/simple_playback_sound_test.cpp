// Simple playback heard on the virtual devices of scripts/test: three twelve-second tracks of
// different tones play as a list through the engine, driven by App::ui frames at about 60 Hz as
// the window would, while the JACK probe records the master. What reached the ports says when
// each track sounded, when both did, and how long the silence at a cut lasted.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <numbers>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "app_fixture.h"
#include "engine/engine.h"
#include "support/jack_probe.h"
#include "support/virtual_devices_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr double TRACK_SECS = 12;
constexpr double TONES[] = {300, 520, 870};  // Hz, one per track
// Analysis windows of the capture.
constexpr std::size_t WINDOW = 1024;
constexpr std::size_t HOP = 256;
constexpr std::size_t MEDIAN = 15;
// A tone counts as sounding above this amplitude; alone at full crossfader it is about 0.33. The
// loaded test machine's late blocks leave a noise floor of up to about 0.005 at every tone.
constexpr double PRESENT = 0.01;
// Both tones of a crossfade stand clear of that floor above this amplitude.
constexpr double CLEAR = 0.03;
// How far the heard timeline may stray from the rendered one over a track, seconds.
constexpr double LATE = 0.3;

// Amplitude of the sine of `frequency` in `samples` (Hann window, Goertzel).
double tone_level(std::span<const float> samples, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    double weights = 0;
    const auto n = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
        weights += hann;
        const double s0 = hann * samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / weights;
}

// The level of each track's tone in each analysis window of `channel`.
struct Levels {
    std::vector<std::array<double, 3>> windows;
    double rate = 0;

    // On a loaded test machine the device now and then gets a block late: the click it leaves
    // sounds every tone for the few windows that hold it. The median of MEDIAN windows around
    // each one leaves such clicks out.
    Levels(const std::vector<float>& channel, double rate) : rate(rate) {
        std::vector<std::array<double, 3>> raw;
        for (std::size_t at = 0; at + WINDOW <= channel.size(); at += HOP) {
            const std::span<const float> window(channel.data() + at, WINDOW);
            raw.push_back({tone_level(window, TONES[0], rate), tone_level(window, TONES[1], rate),
                           tone_level(window, TONES[2], rate)});
        }
        windows.resize(raw.size());
        for (std::size_t w = 0; w < raw.size(); ++w) {
            for (std::size_t k = 0; k < 3; ++k) {
                std::vector<double> around;
                for (std::size_t v = w >= MEDIAN / 2 ? w - MEDIAN / 2 : 0; v <= w + MEDIAN / 2 && v < raw.size(); ++v) {
                    around.push_back(raw[v][k]);
                }
                std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
                windows[w][k] = around[around.size() / 2];
            }
        }
    }
    // Time of the middle of window `w`, seconds.
    [[nodiscard]] double time(std::size_t w) const { return (static_cast<double>(w * HOP) + WINDOW / 2.0) / rate; }
    [[nodiscard]] bool sounds(std::size_t w, std::size_t track) const { return windows[w][track] > PRESENT; }
    // First and last window in which `track` sounds for a while: runs shorter than a quarter of a
    // second are clusters of clicks.
    [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> span_of(std::size_t track) const {
        const auto shortest = static_cast<std::size_t>(0.25 * rate / HOP);
        std::optional<std::pair<std::size_t, std::size_t>> out;
        std::optional<std::size_t> run;
        for (std::size_t w = 0; w <= windows.size(); ++w) {
            if (w < windows.size() && sounds(w, track)) {
                if (!run) run = w;
                continue;
            }
            if (run && w - *run >= shortest) {
                if (!out) out = std::pair{*run, w - 1};
                out->second = w - 1;
            }
            run.reset();
        }
        return out;
    }
};

class SimplePlaybackOnDevices : public support::VirtualDevicesFixture {
protected:
    double record_capacity_secs() const override { return 42; }

    void SetUp() override {
        VirtualDevicesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto started = app_test::start_on_devices(app);
        ASSERT_TRUE(started) << started.error();

        app.library.emplace();
        for (std::size_t k = 0; k < 3; ++k) {
            const auto rate = app.engine->rate;
            std::vector<float> samples(static_cast<std::size_t>(TRACK_SECS * rate) * 2);
            for (std::size_t i = 0; i < samples.size() / 2; ++i) {
                const auto x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * TONES[k] * static_cast<double>(i) / rate));
                samples[2 * i] = x;
                samples[2 * i + 1] = x;
            }
            const auto path = dir.path() / ("piste" + std::to_string(k + 1) + ".wav");
            fixtures::write_wav16(path, rate, 2, samples);
            library::Track track;
            track.title = "Piste " + std::to_string(k + 1);
            track.path = path;
            app.library->tracks.push_back(std::move(track));
        }
    }

    // Plays the three tracks as a list while recording `seconds` of the master, with frames at
    // about 60 Hz. Return: the left channel of the master.
    std::vector<float> play_list(double seconds) {
        auto recording = std::async(std::launch::async, [this, seconds] {
            return probe_->record(static_cast<std::size_t>(seconds * probe_->rate()), std::chrono::seconds(90));
        });
        std::this_thread::sleep_for(50ms);
        app.queue_start("Trois tons", {0, 1, 2}, std::nullopt, frames.context);
        auto next = std::chrono::steady_clock::now();
        while (recording.wait_for(0s) != std::future_status::ready) {
            frames.frame(app);
            note_block();
            const auto now = std::chrono::steady_clock::now();
            positions.push_back({now, {app.deck_position(0), app.deck_position(1)}});
            if (app.queue && app.queue->fade && (fades.empty() || fades.back().start != app.queue->fade->start)) {
                fades.push_back(*app.queue->fade);
            }
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
        auto got = recording.get();
        EXPECT_TRUE(got) << "the JACK probe recorded nothing in time";
        return got ? (*got)[0] : std::vector<float>{};
    }

    // How far the render moved deck `deck` on, in seconds of its track, between `from` and `from` +
    // `seconds` as the frames saw it. The render's clock is the device's: on a loaded test machine
    // the virtual device falls behind the system clock by the blocks it delivers late, and what is
    // heard is the render's time.
    double rendered(std::size_t deck, std::chrono::steady_clock::time_point from, double seconds) const {
        const auto position_at = [&](std::chrono::steady_clock::time_point t) {
            for (std::size_t i = 1; i < positions.size(); ++i) {
                if (positions[i].time < t) continue;
                const auto& [t0, p0] = positions[i - 1];
                const auto& [t1, p1] = positions[i];
                const double f = std::chrono::duration<double>(t - t0) / std::chrono::duration<double>(t1 - t0);
                return p0[deck] + f * (p1[deck] - p0[deck]);
            }
            return positions.back().pos[deck];
        };
        const auto to = from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
        return (position_at(to) - position_at(from)) / probe_->rate();
    }

    // The render moves a playing deck on by one block per callback: the greatest common divisor of
    // the moves seen between frames is the block.
    void note_block() {
        for (std::size_t d = 0; d < 2; ++d) {
            const double pos = app.deck_position(d);
            const bool playing = app_test::rendered_playing(app, d);
            if (playing && last_pos[d] && pos > *last_pos[d]) {
                block = std::gcd(block, static_cast<std::size_t>(std::llround(pos - *last_pos[d])));
            }
            last_pos[d] = playing ? std::optional<double>(pos) : std::nullopt;
        }
    }

    fixtures::TempDir dir;
    app_test::Frames frames;
    app::App app;
    struct Positions {
        std::chrono::steady_clock::time_point time;
        std::array<double, 2> pos;
    };
    std::vector<Positions> positions;  // the decks' positions after each frame
    std::vector<app::QueueFade> fades;  // each crossfade the tick started
    std::array<std::optional<double>, 2> last_pos{};
    std::size_t block = 0;  // frames per audio block, once a deck has played
};

// A crossfade as heard: the crossfader position read back from the two tones' levels (the mixer's
// law is equal power, so out ∝ cos and in ∝ sin of position × π/2), fitted by a straight line over
// the windows where both tracks sound and both tones stand clear of the noise.
struct HeardFade {
    double start = 0;   // s, where the fitted position is 0
    double length = 0;  // s, from 0 to 1
    double worst = 0;   // largest distance of a window's position from the line
};

HeardFade heard_fade(const Levels& levels, std::size_t out, std::size_t in) {
    const auto incoming = levels.span_of(in);
    const auto outgoing = levels.span_of(out);
    if (!incoming || !outgoing) return {};
    std::vector<std::pair<double, double>> points;  // time, position
    for (std::size_t w = incoming->first; w <= outgoing->second; ++w) {
        const double a = levels.windows[w][out];
        const double b = levels.windows[w][in];
        if (a > CLEAR && b > CLEAR) points.emplace_back(levels.time(w), std::atan2(b, a) * 2 / std::numbers::pi);
    }
    if (points.size() < 2) return {};
    double st = 0, sx = 0, stt = 0, stx = 0;
    for (const auto& [t, x] : points) {
        st += t;
        sx += x;
        stt += t * t;
        stx += t * x;
    }
    const auto n = static_cast<double>(points.size());
    const double slope = (n * stx - st * sx) / (n * stt - st * st);
    const double at0 = (sx - slope * st) / n;
    HeardFade fade{-at0 / slope, 1 / slope, 0};
    for (const auto& [t, x] : points) fade.worst = std::max(fade.worst, std::abs(x - (at0 + slope * t)));
    return fade;
}

TEST_F(SimplePlaybackOnDevices, ThreeTracksCrossfadeOverThreeSeconds) {
    app.fade_secs = 3;
    const auto master = play_list(36);
    ASSERT_FALSE(master.empty());
    const Levels levels(master, probe_->rate());

    const auto one = levels.span_of(0);
    const auto two = levels.span_of(1);
    const auto three = levels.span_of(2);
    ASSERT_TRUE(one && two && three) << "every track was heard";
    const double start1 = levels.time(one->first);
    const double end3 = levels.time(three->second);
    const HeardFade fade1 = heard_fade(levels, 0, 1);
    const HeardFade fade2 = heard_fade(levels, 1, 2);
    ASSERT_EQ(fades.size(), 2u);
    // Three seconds of the system clock, in the render's time.
    const double rendered1 = rendered(1, fades[0].start, 3);
    const double rendered2 = rendered(0, fades[1].start, 3);
    std::printf("piste 1 à %.3f s ; fondu 1 à %.3f s (+%.3f s), %.3f s (rendu : %.3f s) ; fondu 2 à %.3f s (+%.3f s), "
                "%.3f s (rendu : %.3f s) ; fin à %.3f s\n",
                start1, fade1.start, fade1.start - start1, fade1.length, rendered1, fade2.start, fade2.start - start1,
                fade2.length, rendered2, end3);
    RecordProperty("fade1_start_after_track1_s", std::to_string(fade1.start - start1));
    RecordProperty("fade1_length_s", std::to_string(fade1.length));

    // Track 1 alone for 9 s, then both for 3 s with the levels crossing halfway, track 2 alone, then
    // track 3 in the same way, which plays to its end. The tick times a fade by the render's position
    // and the capture follows the render, but the loaded test machine's virtual device loses a
    // little audio now and then (up to about 0.2 s in twelve): hence LATE.
    EXPECT_NEAR(fade1.start - start1, TRACK_SECS - 3, LATE);
    EXPECT_NEAR(fade1.length, rendered1, 0.15);
    EXPECT_NEAR(rendered1, 3, 0.5) << "the device kept time";
    EXPECT_NEAR(fade2.start - fade1.start, TRACK_SECS - 3, LATE);
    EXPECT_NEAR(fade2.length, rendered2, 0.15);
    EXPECT_NEAR(rendered2, 3, 0.5) << "the device kept time";
    EXPECT_NEAR(end3 - fade2.start, TRACK_SECS, LATE);
    EXPECT_LT(fade1.worst, 0.05) << "the crossfader glides linearly";
    EXPECT_LT(fade2.worst, 0.05) << "the crossfader glides linearly";
    EXPECT_GT(levels.time(two->first), fade1.start - 0.05) << "track 2 is silent before its fade";
    EXPECT_LT(levels.time(two->first), fade1.start + 0.15);
    const double end1 = fade1.start + fade1.length;
    EXPECT_NEAR(levels.time(one->second), end1 - 0.05, 0.15) << "track 1 sounds to the end of the fade and no longer";
    EXPECT_NEAR(levels.time(two->second), fade2.start + fade2.length - 0.05, 0.15);
    EXPECT_LT(one->second, three->first) << "tracks 1 and 3 never together";
    EXPECT_FALSE(app.queue) << "the list ended after its last track";
    EXPECT_EQ(app.status, "Lecture simple terminée.");
}

TEST_F(SimplePlaybackOnDevices, WithoutFadeEachTrackCutsToTheNextAtItsEnd) {
    app.fade_secs = 0;
    const auto master = play_list(39);
    ASSERT_FALSE(master.empty());
    ASSERT_GT(block, 0u) << "a playing deck was seen moving";
    const auto FRAME_FRAMES = static_cast<std::size_t>(probe_->rate() / 60.0);
    const Levels levels(master, probe_->rate());
    std::array<std::pair<std::size_t, std::size_t>, 3> spans{};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto span = levels.span_of(k);
        ASSERT_TRUE(span) << "track " << k + 1 << " was heard";
        spans[k] = *span;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(levels.time(spans[k].second) - levels.time(spans[k].first), TRACK_SECS, LATE) << "track " << k + 1;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        // A window spans WINDOW / HOP hops, so the windows that straddle a clean cut hold the end of
        // one tone and the start of the next: the spans may share those, and no more.
        EXPECT_LE(spans[k].second, spans[k + 1].first + (WINDOW / HOP - 1)) << "a cut, never both tracks at once";
        // The silence between the tracks: the longest run of samples near zero around the cut.
        const std::size_t from = spans[k].second * HOP;
        const std::size_t to = std::min(master.size(), spans[k + 1].first * HOP + WINDOW);
        std::size_t run = 0;
        std::size_t longest = 0;
        for (std::size_t i = from; i < to; ++i) {
            run = std::abs(master[i]) < 1e-4f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        std::printf("coupure %zu : %zu échantillons de silence (bloc : %zu)\n", k + 1, longest, block);
        // The tick notices the stop in the next frame and the render starts the other deck in its
        // next block; the stopping deck's fade-out covers 220 frames of that wait.
        EXPECT_LE(longest, FRAME_FRAMES + block) << "cut " << k + 1;
        EXPECT_LT(levels.time(spans[k + 1].first) - levels.time(spans[k].second), 0.1) << "cut " << k + 1;
    }
    EXPECT_FALSE(app.queue);
}

}  // namespace
