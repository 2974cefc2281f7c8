// The deck panels driving a real engine on the virtual devices of scripts/test: what is heard on the
// JACK ports when the waveform of a playing deck is dragged. The track plays a different tone each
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
#include <vector>

#include "analysis/waveform.h"
#include "engine/engine.h"
#include "support/jack_probe.h"
#include "support/virtual_devices_fixture.h"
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

    // Records CAPTURE_SECONDS of the master while `drive` runs frames; returns the left channel.
    std::vector<float> capture(const std::function<void()>& drive) {
        auto recording = std::async(std::launch::async, [&] {
            return probe_->record(static_cast<std::size_t>(CAPTURE_SECONDS * probe_->rate()));
        });
        drive();
        auto got = recording.get();
        EXPECT_TRUE(got) << "the JACK probe recorded nothing in time";
        return got ? (*got)[0] : std::vector<float>{};
    }
};

// Frames of the view at about 60 a second, for `seconds`.
void frames_for(ui_test::WaveformRig& rig, double seconds) {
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
        ui_test::WaveformRig rig(512);
        play_steps(rig.app);
        if (HasFatalFailure()) return;
        frames_for(rig, 1.0);
        const auto heard = capture([&] {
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
        const auto runs = heard_steps(heard, probe_->rate());
        // The seek: the one change of tone that is not a step up by one.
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
        // Without the seek, the track would have advanced exactly as the capture did.
        const Boundary& b1 = before.back();
        const Boundary& b2 = after.front();
        const double moved = (b2.second - b1.second) - (b2.at - b1.at);
        EXPECT_NEAR(moved, c.jump, 0.03);
    }
}

}  // namespace
