// The graphic-EQ panel of a running Quenzo on the virtual devices of scripts/test: a band pulled
// down with the pointer is heard lower on the device, and the analyser bars follow what plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "config/temp_home.h"
#include "platform/window/context.h"
#include "platform/dsp/fft.h"
#include "platform/audio/portaudio_host.h"
#include "platform/window/textures.h"
#include "support/virtual_devices_fixture.h"
#include "theme/headless_ui.h"
#include "theme/palette.h"
#include "ui/layout.h"

namespace {

using engine::Cmd;
using namespace std::chrono_literals;

constexpr float WIDTH = 496;  // bands of 31 points
constexpr std::array<double, 16> BANDS = {25,   40,   63,   100,  160,  250,  400,   630,
                                          1000, 1600, 2500, 4000, 6300, 10000, 12500, 16000};

std::shared_ptr<const analysis::TrackAudio> stereo(const std::vector<float>& mono, std::uint32_t rate) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->frames = mono.size();
    track->rate = rate;
    track->samples.resize(2 * mono.size());
    for (std::size_t k = 0; k < mono.size(); ++k) track->samples[2 * k] = track->samples[2 * k + 1] = mono[k];
    return track;
}

std::vector<float> white_noise(double seconds, std::uint32_t rate) {
    std::mt19937 random(19);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (float& v : x) v = uniform(random);
    return x;
}

// A sine whose frequency rises from `low` to `high` Hz on a logarithmic scale over `seconds`.
double sweep_frequency(double t, double seconds, double low, double high) {
    return low * std::pow(high / low, t / seconds);
}

std::vector<float> sweep(double seconds, double low, double high, float amplitude, std::uint32_t rate) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    double phase = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        x[k] = amplitude * static_cast<float>(std::sin(phase));
        phase += 2 * std::numbers::pi * sweep_frequency(static_cast<double>(k) / rate, seconds, low, high) / rate;
    }
    return x;
}

// Power spectrum of `x` averaged over Hann-windowed blocks of 8192 samples, half overlapping.
std::vector<double> spectrum(const std::vector<float>& x) {
    constexpr std::size_t N = platform::Fft8192::SIZE;
    platform::Fft8192 fft;
    std::vector<double> power(N / 2, 0.0);
    int blocks = 0;
    for (std::size_t start = 0; start + N <= x.size(); start += N / 2, ++blocks) {
        auto buffer = fft.buffer();
        for (std::size_t i = 0; i < N; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / N);
            buffer[i] = {static_cast<float>(x[start + i] * hann), 0.0f};
        }
        fft.forward();
        for (std::size_t i = 0; i < N / 2; ++i) power[i] += std::norm(buffer[i]);
    }
    EXPECT_GE(blocks, 10);
    return power;
}

// The power of `spectrum` between `low` and `high` Hz.
double band_power(const std::vector<double>& power, double low, double high, double rate) {
    const double bin = rate / platform::Fft8192::SIZE;
    double sum = 0;
    for (auto i = static_cast<std::size_t>(std::ceil(low / bin)); i <= static_cast<std::size_t>(high / bin); ++i)
        sum += power[i];
    return sum;
}

class GeqOnDevices : public support::VirtualDevicesFixture {
protected:
    void SetUp() override {
        VirtualDevicesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
        app = app::App::create(context, platform::portaudio_host(), std::nullopt);
        ASSERT_TRUE(app->engine) << app->engine_error.value_or("");
        frame();
        // The plot is the only area filled with the extreme background.
        const ImRect fill = ui.bounds(theme::EXTREME);
        plot = ImRect(std::round(fill.Min.x - 0.5f), std::round(fill.Min.y - 0.5f), std::round(fill.Max.x + 0.5f),
                      std::round(fill.Max.y + 0.5f));
    }

    // One frame of deck A's graphic-EQ panel.
    void frame() {
        ui.frame([this] {
            ui::Region region(WIDTH);
            app->geq_panel(0);
        });
    }

    void click(ImVec2 at) {
        ui.click(at, [&] { frame(); });
    }

    double position_seconds() const { return (*app->engine->decks)[0].position() / app->engine->rate; }

    testing_support::OwnHome home_;  // HOME and the settings' folder
    test::HeadlessUi ui;
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    std::unique_ptr<app::App> app;
    ImRect plot;
};

TEST_F(GeqOnDevices, The16kHzBandPulledDownIsHeard12DbLowerThereAndNowhereElse) {
    const std::uint32_t rate = app->engine->rate;
    app->send(Cmd::Load{0, stereo(white_noise(10, rate), rate)});
    app->send(Cmd::Play{0, true});
    const auto flat = record(2);

    // A click under the scale in the last band: −12 dB at 16 kHz.
    click(ImVec2(plot.Max.x - WIDTH / 32, plot.Min.y + 100));
    ASSERT_EQ(app->decks[0].geq_gains[15], -12);
    const auto cut = record(2);

    const auto before = spectrum(flat[0]);
    const auto after = spectrum(cut[0]);
    const auto change = [&](double low, double high) {
        return 10 * std::log10(band_power(after, low, high, rate) / band_power(before, low, high, rate));
    };
    EXPECT_NEAR(change(15800, 16200), -12, 1.5);
    EXPECT_NEAR(change(15000, 17000), -9, 3) << "the notch is a narrow one";
    // Octaves well below the band (the noise differs between the two recordings).
    for (const double f : {125.0, 500.0, 1000.0, 2000.0, 4000.0, 6300.0}) {
        EXPECT_NEAR(change(f / std::sqrt(2.0), f * std::sqrt(2.0)), 0, 1) << f << " Hz";
    }
}

TEST_F(GeqOnDevices, TheLitBarFollowsASweptSine) {
    const std::uint32_t rate = app->engine->rate;
    constexpr double SECONDS = 12;
    constexpr double LOW = 20;
    constexpr double HIGH = 20000;
    app->send(Cmd::Load{0, stereo(sweep(SECONDS, LOW, HIGH, 0.1f, rate), rate)});
    app->send(Cmd::Play{0, true});

    // At about 60 frames a second, while the sine sits within 10 % of a band's frequency, the
    // tallest bar should be that band's.
    int checked = 0;
    int matched = 0;
    std::set<std::size_t> lit;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(SECONDS + 2);
    while (std::chrono::steady_clock::now() < until && position_seconds() < SECONDS - 0.2) {
        std::this_thread::sleep_for(16ms);
        frame();
        const double f = sweep_frequency(position_seconds(), SECONDS, LOW, HIGH);
        const auto& bars = app->decks[0].geq_bars;
        const auto tallest = static_cast<std::size_t>(std::max_element(bars.begin(), bars.end()) - bars.begin());
        for (std::size_t band = 0; band < BANDS.size(); ++band) {
            if (std::abs(std::log10(f / BANDS[band])) > std::log10(1.1)) continue;
            ++checked;
            if (tallest == band) {
                ++matched;
                lit.insert(band);
            }
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_GE(matched, checked * 9 / 10) << matched << " of " << checked;
    EXPECT_EQ(lit.size(), 16u) << "every band was the tallest while the sine crossed it";
}

}  // namespace
