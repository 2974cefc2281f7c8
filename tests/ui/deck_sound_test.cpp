// The deck panels driving a real engine on the virtual devices of scripts/test: what is heard on the
// JACK ports when the waveform of a playing deck is dragged, and when a loop is set with IN and OUT. The track plays a different tone each
// second, so the capture tells which second of the track is heard, and the instants where the tone
// steps up by one tell exactly where the heard position stands. Skipped when no virtual devices
// run, failed when scripts/test asked for them.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/waveform.h"
#include "engine/engine.h"
#include "support/jack_probe.h"
#include "support/virtual_devices_fixture.h"
#include "ui/panel_rig.h"
#include "ui/waveform_rig.h"

namespace {

using namespace std::chrono_literals;
using engine::Cmd;

constexpr double BASE_TONE = 200;   // Hz of second 0; each second is a quarter of an octave higher
constexpr double TRACK_SECONDS = 20;
constexpr double CAPTURE_SECONDS = 4;

double step_tone(int step) { return BASE_TONE * std::exp2(step / 4.0); }

// A track whose second k is a sine of step_tone(k), the same on both sides, without clicks between.
std::shared_ptr<const analysis::TrackAudio> tone_steps(std::uint32_t rate) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->rate = rate;
    track->frames = static_cast<std::size_t>(TRACK_SECONDS * rate);
    track->samples.resize(2 * track->frames);
    double phase = 0;
    for (std::size_t k = 0; k < track->frames; ++k) {
        const auto x = static_cast<float>(0.5 * std::sin(phase));
        track->samples[2 * k] = x;
        track->samples[2 * k + 1] = x;
        phase = std::fmod(phase + 2 * std::numbers::pi * step_tone(static_cast<int>(k / rate)) / rate,
                          2 * std::numbers::pi);
    }
    return track;
}

// A stretch of the capture where one second of the track is heard: its step and where it starts and
// ends in the capture, in seconds.
struct Run {
    int step;
    double start;
    double end;
};

// The steps heard in `samples`, from the period between upward zero crossings (placed between
// samples by linear interpolation). Stretches shorter than a few periods (a seek, a loop's wrap)
// are left out.
std::vector<Run> heard_steps(const std::vector<float>& samples, double rate) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
        }
    }
    // Periods of one tone in a row, then without the short ones, then joined where the same tone
    // goes on across a left-out stretch.
    struct Raw {
        Run run;
        int periods;
    };
    std::vector<Raw> raw;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        const double tone = rate / (crossings[i] - crossings[i - 1]);
        const int step = static_cast<int>(std::lround(4 * std::log2(tone / BASE_TONE)));
        if (!raw.empty() && raw.back().run.step == step) {
            raw.back().run.end = crossings[i] / rate;
            ++raw.back().periods;
        } else {
            raw.push_back({{step, crossings[i - 1] / rate, crossings[i] / rate}, 1});
        }
    }
    std::vector<Run> runs;
    for (const Raw& r : raw) {
        if (r.periods < 4) continue;
        if (!runs.empty() && runs.back().step == r.run.step) {
            runs.back().end = r.run.end;
        } else {
            runs.push_back(r.run);
        }
    }
    return runs;
}

// "step@start-end" for each run, for the failure messages.
std::string describe(const std::vector<Run>& runs) {
    std::string out = "heard:";
    for (const Run& r : runs) out += fmt::format(" {}@{:.3f}-{:.3f}", r.step, r.start, r.end);
    return out;
}

// Where the track's second boundaries were heard: the capture time at which the tone stepped up by
// one, and the track second that started there.
struct Boundary {
    double at;
    int second;
};

std::vector<Boundary> boundaries(const std::vector<Run>& runs, std::size_t from, std::size_t to) {
    std::vector<Boundary> out;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (runs[i].step == runs[i - 1].step + 1) out.push_back({(runs[i - 1].end + runs[i].start) / 2, runs[i].step});
    }
    return out;
}

// The capture holds exactly one seek (a change of tone that is not a step up by one), which moved the
// heard track by `jump` seconds: the second boundaries on either side of it are that much further
// apart in the track than in the capture.
void check_jump(const std::vector<Run>& runs, double jump) {
    SCOPED_TRACE(describe(runs));
    std::optional<std::size_t> seek;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].step != runs[i - 1].step + 1) {
            EXPECT_FALSE(seek) << "a second jump at " << runs[i].start << " s";
            seek = i;
        }
    }
    ASSERT_TRUE(seek) << "no jump heard";
    const auto before = boundaries(runs, 0, *seek);
    const auto after = boundaries(runs, *seek, runs.size());
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    const Boundary& b1 = before.back();
    const Boundary& b2 = after.front();
    EXPECT_NEAR((b2.second - b1.second) - (b2.at - b1.at), jump, 0.03);
}

// The capture holds a loop from `in` to `out` (seconds of track) played over and over: only those
// seconds are heard, and at each wrap the track goes from `out` back to `in`, one loop length after
// the previous wrap.
void check_loop(const std::vector<Run>& runs, double in, double out) {
    SCOPED_TRACE(describe(runs));
    ASSERT_GE(runs.size(), 3u);
    // A stretch this long is a second of the track really heard, not a wrap's or a dropout's glitch.
    const auto lasts = [](const auto& run) { return run.end - run.start >= 0.05; };
    std::vector<double> wraps;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (lasts(runs[i])) {
            EXPECT_GE(runs[i].step, static_cast<int>(std::floor(in))) << "at " << runs[i].start << " s";
            EXPECT_LE(runs[i].step, static_cast<int>(std::floor(out))) << "at " << runs[i].start << " s";
        }
        if (i == 0 || runs[i].step >= runs[i - 1].step) continue;
        // A wrap at either end of the capture cannot be placed.
        if (!lasts(runs[i - 1]) || !lasts(runs[i])) continue;
        const double wrap = (runs[i - 1].end + runs[i].start) / 2;
        const double previous = wraps.empty() ? 0.0 : wraps.back();
        wraps.push_back(wrap);
        // The heard position on either side, from the second boundaries of the same pass.
        const auto before = boundaries(runs, 0, i);
        const auto after = boundaries(runs, i, runs.size());
        if (!before.empty() && before.back().at > previous) {
            EXPECT_NEAR(before.back().second + (wrap - before.back().at), out, 0.02) << "wrap at " << wrap << " s";
        }
        if (!after.empty()) {
            EXPECT_NEAR(after.front().second - (after.front().at - wrap), in, 0.02) << "wrap at " << wrap << " s";
        }
    }
    ASSERT_GE(wraps.size(), 1u) << "the loop never came back to IN";
    for (std::size_t k = 1; k < wraps.size(); ++k) EXPECT_NEAR(wraps[k] - wraps[k - 1], out - in, 0.02);
}

class DeckOnDevices : public support::VirtualDevicesFixture {
protected:
    // Deck A fully in the master, loaded with the stepped tones, playing on the default device.
    void play_steps(app::App& app) {
        auto engine = engine::Engine::start({});
        ASSERT_TRUE(engine) << engine.error();
        app.engine = std::move(*engine);
        const auto track = tone_steps(app.engine->rate);
        std::vector<float> mono(track->frames);
        for (std::size_t k = 0; k < track->frames; ++k) mono[k] = track->samples[2 * k];
        app::LoadedTrack loaded;
        loaded.audio = track;
        loaded.waveform = analysis::waveform(mono, track->rate);
        app.decks[0].loaded = std::move(loaded);
        app.send(Cmd::Crossfader{0.0f});
        app.send(Cmd::Load{0, track});
        app.play(0);
    }

    // Records CAPTURE_SECONDS of the master while `drive` runs frames. Return: the left channel, or
    // nothing when the engine reported late blocks meanwhile (a busy machine skipped some sound, so
    // the capture cannot tell where the track stood).
    std::optional<std::vector<float>> capture(const app::App& app, const std::function<void()>& drive) {
        const auto late = [&] {
            std::uint64_t n = 0;
            for (const auto& stream : app.engine->streams) n += stream->underflows();
            return n;
        };
        const std::uint64_t before = late();
        auto recording = std::async(std::launch::async, [&] {
            return probe_->record(static_cast<std::size_t>(CAPTURE_SECONDS * probe_->rate()));
        });
        drive();
        auto got = recording.get();
        EXPECT_TRUE(got) << "the JACK probe recorded nothing in time";
        if (!got || late() != before) return std::nullopt;
        return (*got)[0];
    }
};

// Tries `attempt` until it captures without late blocks, at most three times.
template <typename Attempt>
void with_clean_capture(Attempt attempt) {
    for (int tries = 0; tries < 3; ++tries) {
        if (attempt() || testing::Test::HasFatalFailure()) return;
    }
    ADD_FAILURE() << "every capture lost sound to late blocks: the machine is too busy to measure";
}

// Frames of the rig at about 60 a second, for `seconds`.
template <typename Rig>
void frames_for(Rig& rig, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        rig.frame();
        std::this_thread::sleep_for(16ms);
    }
}

TEST_F(DeckOnDevices, DraggingThePlayingWaveformMovesWhatIsHeard) {
    struct Case {
        float dx;        // points, in a 512-point view at zoom 8 s
        double jump;     // seconds of track
    };
    for (const Case& c : {Case{-256, 4.0}, Case{128, -2.0}}) {
        SCOPED_TRACE(c.dx);
        with_clean_capture([&] {
            ui_test::WaveformRig rig(512);
            play_steps(rig.app);
            if (HasFatalFailure()) return false;
            frames_for(rig, 1.0);
            const auto heard = capture(rig.app, [&] {
                frames_for(rig, 1.5);
                const ImVec2 from = rig.view().GetCenter();
                rig.ui.move(from);
                rig.frame();
                rig.ui.press();
                rig.frame();
                rig.ui.move(ImVec2(from.x + c.dx, from.y));
                rig.frame();
                rig.ui.release();
                frames_for(rig, 0.1);
            });
            if (!heard) return false;
            check_jump(heard_steps(*heard, probe_->rate()), c.jump);
            return true;
        });
    }
}

TEST_F(DeckOnDevices, AManualLoopIsHeardRepeatingFromInToOut) {
    with_clean_capture([&] {
        ui_test::PanelRig rig;
        rig.draw(420, [&] { rig.app.deck_controls(0); });
        play_steps(rig.app);
        if (HasFatalFailure()) return false;
        frames_for(rig, 1.3);
        rig.frame();
        rig.click(rig.text("IN").bounds.GetCenter());
        frames_for(rig, 2.2);
        rig.click(rig.text("OUT").bounds.GetCenter());
        EXPECT_TRUE(rig.app.decks[0].loop_range);
        if (!rig.app.decks[0].loop_range) return true;
        const double rate = rig.app.engine->rate;
        const double in = rig.app.decks[0].loop_range->first / rate;
        const double out = rig.app.decks[0].loop_range->second / rate;
        EXPECT_GT(out - in, 1.5) << "IN and OUT a couple of seconds apart";
        const auto heard = capture(rig.app, [&] { frames_for(rig, CAPTURE_SECONDS + 0.2); });
        if (!heard) return false;
        check_loop(heard_steps(*heard, probe_->rate()), in, out);
        return true;
    });
}

}  // namespace
