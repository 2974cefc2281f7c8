// The mixer strip of a running Quenzo on the virtual devices of scripts/test: deck A's GRAVES knob
// turned all the way down with the pointer is heard on the master as the bass 26 dB lower, the
// highs unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "config/temp_home.h"
#include "platform/audio/portaudio_host.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/drawn_text.h"
#include "support/virtual_devices_fixture.h"
#include "theme/headless_ui.h"
#include "ui/centre.h"
#include "ui/layout.h"

namespace {

using engine::Cmd;

constexpr double BASS = 50;     // Hz, well below the GRAVES corner (220 Hz)
constexpr double HIGH = 10000;  // Hz, well above the AIGUS corner (4500 Hz)

// Ten seconds of a bass and a high sine together, the same on both sides.
std::shared_ptr<const analysis::TrackAudio> two_tones(std::uint32_t rate) {
    auto track = std::make_shared<analysis::TrackAudio>();
    track->rate = rate;
    track->frames = 10 * static_cast<std::size_t>(rate);
    track->samples.resize(2 * track->frames);
    for (std::size_t k = 0; k < track->frames; ++k) {
        const double t = static_cast<double>(k) / rate;
        const auto x = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * BASS * t) +
                                          0.1 * std::sin(2 * std::numbers::pi * HIGH * t));
        track->samples[2 * k] = x;
        track->samples[2 * k + 1] = x;
    }
    return track;
}

// The amplitude of the sine at `hz` in `x`, taken over fifths of a second (whole periods of both
// tones, which then leave each other out), their median: a block the device played late on a busy
// machine (a gap, a jump of phase) spoils one fifth, not the measure.
double amplitude(const std::vector<float>& x, double hz, double rate) {
    const auto n = static_cast<std::size_t>(rate / 5);
    std::vector<double> levels;
    for (std::size_t start = 0; start + n <= x.size(); start += n) {
        std::complex<double> sum;
        for (std::size_t k = 0; k < n; ++k)
            sum += static_cast<double>(x[start + k]) * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(k) / rate);
        levels.push_back(2 * std::abs(sum) / static_cast<double>(n));
    }
    if (levels.empty()) return 0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

class MixerOnDevices : public support::VirtualDevicesFixture {
protected:
    void SetUp() override {
        VirtualDevicesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ImGui::GetIO().DisplaySize = ImVec2(800, 940);
        app = app::App::create(context, platform::portaudio_host(), std::nullopt);
        ASSERT_TRUE(app->engine) << app->engine_error.value_or("");
        frame();
    }

    // One frame of the mixer column.
    void frame() {
        ui.frame([this] {
            ui::Region region(app::MIXER_COLUMN_WIDTH - 18);
            app->mixer();
        });
    }

    // The centre of the first knob labelled `label` (deck A's; the label sits 6 points above the
    // knob's bottom edge, the knob is 58 high and its dial 42 across).
    ImVec2 knob(std::string_view label) const {
        const auto texts = test_support::drawn_texts(ui.list());
        const auto* found = test_support::find_text(texts, label);
        if (found == nullptr) {
            ADD_FAILURE() << "no knob " << label;
            return {};
        }
        return ImVec2(found->bounds.GetCenter().x, found->bounds.GetCenter().y + 6 - 58 + 21);
    }

    void drag(ImVec2 from, ImVec2 to) { ui.drag(from, to, [&] { frame(); }); }

    testing_support::OwnHome home_;  // HOME and the settings' folder
    test::HeadlessUi ui;
    platform::Context context{std::make_unique<platform::MemoryTextures>()};
    std::unique_ptr<app::App> app;
};

TEST_F(MixerOnDevices, GravesAllTheWayDownIsHeardAsTheBass26DbLower) {
    const std::uint32_t rate = app->engine->rate;
    app->send(Cmd::Load{0, two_tones(rate)});
    app->send(Cmd::Play{0, true});
    const auto flat = record(1.2);

    const ImVec2 graves = knob("GRAVES");
    drag(graves, ImVec2(graves.x, graves.y + 200));
    ASSERT_EQ(app->decks[0].eq, (std::array<float, 3>{-26, 0, 0}));
    const auto cut = record(1.2);

    const auto change = [&](double hz) {
        return 20 * std::log10(amplitude(cut[0], hz, rate) / amplitude(flat[0], hz, rate));
    };
    ASSERT_GT(amplitude(flat[0], BASS, rate), 0.05) << "deck A is heard on the master";
    EXPECT_NEAR(change(BASS), -26, 1.5) << "the bass";
    EXPECT_NEAR(change(HIGH), 0, 1) << "the highs";
}

}  // namespace
