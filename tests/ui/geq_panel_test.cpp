#include "ui/geq_panel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

#include "support/drawn_shapes.h"
#include "theme/palette.h"
#include "ui/panel_rig.h"

namespace {

using app_test::only;
using engine::Cmd;
using Gains = std::array<float, 16>;

constexpr float WIDTH = 496;  // bands of 31 points

struct GeqRig : ui_test::PanelRig {
    explicit GeqRig(bool engine = true, float width = WIDTH) {
        if (engine) with_engine();
        draw(width, [this] { app.geq_panel(0); });
        frame();
        // The plot is the only area filled with the extreme background (whose inner vertices lie half
        // a point inside its edge, under the antialiased fringe).
        // The layout puts it on whole points.
        const ImRect fill = ui_test::grown(ui.bounds(theme::EXTREME));
        plot = ImRect(std::round(fill.Min.x), std::round(fill.Min.y), std::round(fill.Max.x), std::round(fill.Max.y));
        sent();
    }

    float band_width() const { return WIDTH / 16; }
    float band_x(std::size_t band) const { return plot.Min.x + (static_cast<float>(band) + 0.5f) * band_width(); }
    // The height of `gain` dB on the scale.
    float y_of(float gain) const { return plot.Min.y + 6 + (0.5f - gain / 24) * 92; }
    float y_bottom() const { return plot.Min.y + 98; }

    // Sets deck A's published level of `band`.
    void level(std::size_t band, float value) {
        (*engine().decks)[0].bands[band].store(std::bit_cast<std::uint32_t>(value));
    }

    ImRect plot;
};

// Every command sent was a Cmd::Geq for deck A with the deck's gains and switch; returns them.
std::vector<Cmd::Geq> geq_commands(GeqRig& rig) {
    const auto cmds = rig.sent();
    const auto geq = only<Cmd::Geq>(cmds);
    EXPECT_EQ(geq.size(), cmds.size()) << "nothing but Cmd::Geq";
    for (const auto& g : geq) EXPECT_EQ(g.deck, 0u);
    if (!geq.empty()) {
        EXPECT_EQ(geq.back().gains, rig.app.decks[0].geq_gains);
        EXPECT_EQ(geq.back().on, rig.app.decks[0].geq_on);
    }
    return geq;
}

TEST(GeqPanel, PlotIsTheWholeWidthAnd104High) {
    GeqRig rig;
    EXPECT_EQ(rig.plot.Min.x, rig.origin().x);
    EXPECT_EQ(rig.plot.GetWidth(), WIDTH);
    EXPECT_EQ(rig.plot.GetHeight(), 104);
    // The 0 dB line halfway down the scale (a 1-point line drawn on the pixel below).
    const ImRect line = rig.ui.bounds(theme::BORDER, ui_test::grown(rig.plot, 2));
    EXPECT_NEAR(line.GetCenter().y, rig.plot.Min.y + 52, 0.5);
    EXPECT_NEAR(line.GetWidth(), WIDTH, 1);
}

TEST(GeqPanel, AClickSetsTheBandUnderThePointerToThePointersHeight) {
    struct Case {
        const char* name;
        std::size_t band;
        float dy;  // below the +12 dB line
        float gain;
    };
    const Case cases[] = {
        {"top edge of the plot", 3, -5.5f, 12},
        {"+12 dB line", 0, 0, 12},
        {"0 dB line", 8, 46, 0},
        {"below the scale", 15, 94, -12},
        {"nearer 11 than 10 dB", 5, 5, 11},
        {"nearer -11 than -10 dB", 6, 87, -11},
        {"just above 6 dB", 12, 22, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeqRig rig;
        rig.click(ImVec2(rig.band_x(c.band), rig.plot.Min.y + 6 + c.dy));
        Gains expected{};
        expected[c.band] = c.gain;
        EXPECT_EQ(rig.app.decks[0].geq_gains, expected);
        const auto geq = geq_commands(rig);
        EXPECT_EQ(geq.size(), c.gain == 0 ? 0u : 1u) << "one command, and only for a change";
        EXPECT_EQ(rig.app.decks[0].geq_dirty, c.gain != 0);
    }
}

TEST(GeqGainAt, HalvesGoAwayFromZero) {
    // Pointer positions are whole points, so these exact halves are only reached here.
    struct Case {
        float dy;  // below the +12 dB line
        float gain;
    };
    for (const Case& c : {Case{5.75f, 11}, Case{86.25f, -11}, Case{28.75f, 5}, Case{63.25f, -5},
                          Case{-20, 12}, Case{200, -12}}) {
        EXPECT_EQ(app::geq_gain_at(100 + 6 + c.dy, 100), c.gain) << c.dy;
    }
}

TEST(GeqPanel, DraggingAcrossSetsEachBandUnderThePointerInSomeFrame) {
    GeqRig rig;
    const float y = rig.y_of(4);
    const ImVec2 from(rig.band_x(1), y);
    const ImVec2 to(rig.band_x(13), y);
    rig.drag(from, to);
    // The pointer was over bands 1, 4, 7, 10 and 13; the bands between are skipped.
    Gains expected{};
    for (std::size_t band : {1, 4, 7, 10, 13}) expected[band] = 4;
    EXPECT_EQ(rig.app.decks[0].geq_gains, expected);
    EXPECT_EQ(geq_commands(rig).size(), 5u);
    EXPECT_TRUE(rig.app.decks[0].geq_dirty);
}

TEST(GeqPanel, APointerDraggedPastEitherEndActsOnTheEndBands) {
    GeqRig rig;
    const ImVec2 start(rig.band_x(2), rig.y_of(-5));
    rig.drag(start, ImVec2(rig.plot.Min.x - 40, rig.y_of(-5)));
    EXPECT_EQ(rig.app.decks[0].geq_gains[0], -5);
    rig.frame();
    rig.drag(ImVec2(rig.band_x(14), rig.y_of(7)), ImVec2(rig.plot.Max.x + 40, rig.y_of(7)));
    EXPECT_EQ(rig.app.decks[0].geq_gains[15], 7);
}

TEST(GeqPanel, PressingWithoutMovingChangesOnlyABandThatDiffers) {
    GeqRig rig;
    rig.app.decks[0].geq_gains[9] = 3;
    rig.frame();
    rig.click(ImVec2(rig.band_x(9), rig.y_of(3)));
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.app.decks[0].geq_dirty);
}

TEST(GeqPanel, DoubleClickSetsTheBandToZero) {
    GeqRig rig;
    rig.app.decks[0].geq_gains[5] = 9;
    rig.app.decks[0].geq_gains[6] = 2;
    rig.frame();
    rig.double_click(ImVec2(rig.band_x(5), rig.y_of(-8)));
    Gains expected{};
    expected[6] = 2;
    EXPECT_EQ(rig.app.decks[0].geq_gains, expected);
    EXPECT_FALSE(geq_commands(rig).empty());
    EXPECT_TRUE(rig.app.decks[0].geq_dirty);
}

TEST(GeqPanel, PresetsFlatAndOnSendTheWholeEq) {
    const Gains start = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    struct Case {
        const char* button;
        bool on_before;
        Gains gains;
        bool on;
    };
    const Case cases[] = {
        {"VOIX", true, {-6, -5, -4, -2, 0, 0, 1, 2, 3, 4, 4, 3, 1, 0, -1, -2}, true},
        {"BASSES", true, {8, 8, 6, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"CLUB", true, {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0}, true},
        {"FLAT", true, {}, true},
        {"ON", true, start, false},
        {"ON", false, start, true},
        // A preset on a switched-off EQ keeps it off.
        {"CLUB", false, {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        GeqRig rig;
        rig.app.decks[0].geq_gains = start;
        rig.app.decks[0].geq_on = c.on_before;
        rig.frame();
        rig.click(rig.text(c.button).bounds.GetCenter());
        EXPECT_EQ(rig.app.decks[0].geq_gains, c.gains);
        EXPECT_EQ(rig.app.decks[0].geq_on, c.on);
        EXPECT_EQ(geq_commands(rig).size(), 1u);
        EXPECT_TRUE(rig.app.decks[0].geq_dirty);
    }
}

TEST(GeqPanel, TitleRowReadsOnFlatClubBassesVoixAgainstTheRightEdge) {
    GeqRig rig;
    const float right = rig.origin().x + WIDTH;
    // Button centres from the right edge: VOIX, BASSES, CLUB 48 wide, FLAT 40, ON 36, 4 apart.
    struct Case {
        const char* text;
        float centre;
    };
    for (const Case& c : {Case{"VOIX", right - 24}, Case{"BASSES", right - 76}, Case{"CLUB", right - 128},
                          Case{"FLAT", right - 176}, Case{"ON", right - 218}}) {
        EXPECT_NEAR(rig.text(c.text).bounds.GetCenter().x, c.centre, 1.5) << c.text;
    }
    const auto title = rig.text("ÉGALISEUR 16 BANDES");
    EXPECT_EQ(title.colour, theme::HOT);
    EXPECT_NEAR(title.bounds.Min.x, rig.origin().x, 1.5);
}

TEST(GeqPanel, ANarrowPanelPutsItsTitleAboveTheButtons) {
    // 232: the narrowest deck column, too narrow for the title beside the five buttons.
    GeqRig rig(true, 232);
    const auto title = rig.text("ÉGALISEUR 16 BANDES");
    const auto on = rig.text("ON");
    EXPECT_LT(title.bounds.Max.y, on.bounds.Min.y - 8) << "above the buttons' row";
    EXPECT_NEAR(rig.text("VOIX").bounds.GetCenter().x, rig.origin().x + 232 - 24, 1.5);

    GeqRig wide;
    EXPECT_NEAR(wide.text("ÉGALISEUR 16 BANDES").bounds.GetCenter().y, wide.text("ON").bounds.GetCenter().y, 2)
        << "beside them when it fits";
}

TEST(GeqPanel, HoverTextNamesTheBandAndItsGain) {
    GeqRig rig;
    rig.app.decks[0].geq_gains[9] = 2.5f;
    rig.app.decks[0].geq_gains[2] = -3;
    struct Case {
        std::size_t band;
        const char* text;
    };
    for (const Case& c : {Case{9, "1.6k Hz : 2.5 dB"}, Case{2, "63 Hz : -3 dB"}, Case{15, "16k Hz : 0 dB"}}) {
        rig.ui.move(ImVec2(rig.band_x(c.band), rig.y_of(-10)));
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.tooltip(),
                  test_support::squeezed(std::string(c.text) +
                                         " — glisser pour régler, double-clic : 0 dB, clic droit : MIDI"));
    }
    rig.app.learn_mode = true;
    rig.frame();
    EXPECT_EQ(rig.tooltip(), "") << "no hover text in learn mode";
}

TEST(GeqPanel, BandMenuResetsTheBandThatWasRightClicked) {
    GeqRig rig;
    rig.app.decks[0].geq_gains[7] = 6;
    rig.app.decks[0].geq_gains[8] = 6;
    rig.frame();
    rig.click(ImVec2(rig.band_x(7), rig.y_of(-4)), 1);
    EXPECT_EQ(rig.app.decks[0].geq_band, 7u);
    EXPECT_EQ(rig.app.decks[0].geq_gains[7], 6) << "a secondary click sets no gain";
    EXPECT_TRUE(rig.sent().empty());

    // The menu is a window of its own above the panel, shown from the frame after it opened.
    rig.frame();
    const ImGuiWindow* menu = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if ((window->Flags & ImGuiWindowFlags_Popup) != 0 && window->Active) menu = window;
    }
    ASSERT_NE(menu, nullptr);
    const auto texts = test_support::drawn_texts(*menu->DrawList);
    const auto* item = test_support::find_text(texts, "Bande 630 Hz à 0 dB");
    ASSERT_NE(item, nullptr);
    rig.click(item->bounds.GetCenter());
    EXPECT_EQ(rig.app.decks[0].geq_gains[7], 0);
    EXPECT_EQ(rig.app.decks[0].geq_gains[8], 6);
    EXPECT_EQ(geq_commands(rig).size(), 1u);
    EXPECT_TRUE(rig.app.decks[0].geq_dirty);
}

TEST(GeqPanel, InLearnModePressingAndDraggingChangeNoGain) {
    GeqRig rig;
    rig.app.learn_mode = true;
    rig.frame();
    rig.drag(ImVec2(rig.band_x(2), rig.y_of(6)), ImVec2(rig.band_x(9), rig.y_of(6)));
    rig.double_click(ImVec2(rig.band_x(4), rig.y_of(6)));
    EXPECT_EQ(rig.app.decks[0].geq_gains, Gains{});
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.app.decks[0].geq_dirty);
    EXPECT_GT(rig.ui.count(app::GEQ_LEARNABLE), 0) << "every band is outlined";
}

TEST(GeqPanel, InLearnModePressingOrStartingADragTargetsTheBandUnderThePointer) {
    using Gesture = std::function<void(GeqRig&)>;
    struct Case {
        const char* name;
        Gesture gesture;
        std::size_t band;
    };
    const Case cases[] = {
        {"a press, before any release",
         [](GeqRig& rig) {
             rig.ui.move(ImVec2(rig.band_x(5), rig.y_of(8)));
             rig.frame();
             rig.ui.press();
             rig.frame();
         },
         5},
        {"a click on the last band", [](GeqRig& rig) { rig.click(ImVec2(rig.band_x(15), rig.y_of(-9))); }, 15},
        {"a drag keeps the band where it started",
         [](GeqRig& rig) { rig.drag(ImVec2(rig.band_x(2), rig.y_of(6)), ImVec2(rig.band_x(9), rig.y_of(-6))); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeqRig rig;
        rig.app.learn_mode = true;
        rig.app.decks[0].geq_gains[c.band] = 3;
        rig.frame();
        c.gesture(rig);
        EXPECT_EQ(rig.app.midi.learn, midi::Action(midi::Action::Geq, 0, c.band));
        EXPECT_EQ(rig.app.decks[0].geq_gains[c.band], 3) << "no gain changes in learn mode";
        EXPECT_TRUE(rig.sent().empty());
        EXPECT_FALSE(rig.app.decks[0].geq_dirty);
        EXPECT_TRUE(rig.app.learn_mode);
    }
}

TEST(GeqPanel, OutsideLearnModeAClickLearnsNothing) {
    GeqRig rig;
    rig.click(ImVec2(rig.band_x(4), rig.y_of(5)));
    EXPECT_FALSE(rig.app.midi.learn);
    EXPECT_EQ(rig.app.decks[0].geq_gains[4], 5);
}

void expect_rect_near(const ImRect& got, const ImRect& expected) {
    EXPECT_NEAR(got.Min.x, expected.Min.x, ui_test::EDGE_EXACT);
    EXPECT_NEAR(got.Min.y, expected.Min.y, ui_test::EDGE_EXACT);
    EXPECT_NEAR(got.Max.x, expected.Max.x, ui_test::EDGE_EXACT);
    EXPECT_NEAR(got.Max.y, expected.Max.y, ui_test::EDGE_EXACT);
}

// The band being learned is framed 2 points thick in amber, in either mode; while learn mode is on
// every other band has the faint 1-point outline, and each bound band its amber dot. The outlines
// are read by their paths and the dot by its edges, which lie where they are however wide the
// toolkit draws the smoothing (the last bits of the processor's approximate reciprocal square root
// make it a hair narrower or wider, and move the vertices of a rounded corner by more).
TEST(GeqPanel, LearnOverlaysFrameTheTargetOutlineTheOthersAndDotTheBound) {
    struct Case {
        const char* name;
        bool learn_mode;
        std::optional<std::size_t> target;
        std::optional<std::size_t> bound;
    };
    const Case cases[] = {
        {"learn mode, nothing chosen", true, std::nullopt, std::nullopt},
        {"learn mode, band 6 chosen, band 11 bound", true, 6, 11},
        {"target set from the menu, learn mode off", false, 3, 11},
        {"learn mode off, nothing chosen", false, std::nullopt, 9},
    };
    for (const float smoothing : {1.0f, 0.9999f, 1.0001f, 0.95f, 1.05f}) {
        SCOPED_TRACE(smoothing);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            GeqRig rig;
            rig.app.learn_mode = c.learn_mode;
            if (c.target) rig.app.midi.learn = midi::Action(midi::Action::Geq, 0, *c.target);
            if (c.bound) {
                rig.app.midi.map.push_back({midi::Action(midi::Action::Geq, 0, *c.bound), midi::Binding{176, 0, 20}});
            }
            rig.frame();
            test_support::scale_smoothing(rig.ui.list(), smoothing);
            const float bw = rig.band_width();
            const float top = rig.plot.Min.y;
            for (std::size_t b = 0; b < 16; ++b) {
                SCOPED_TRACE(b);
                const float x = rig.plot.Min.x + static_cast<float>(b) * bw;
                // The band's outline rectangle; a stroke covers its outermost pixels, its path half a
                // point inside.
                const ImRect r(x + 1, top + 1, x + bw - 1, top + 103);
                const ImRect path(r.Min.x + 0.5f, r.Min.y + 0.5f, r.Max.x - 0.5f, r.Max.y - 0.5f);
                const ImRect column(x, top - 4, x + bw, top + 108);
                const ImRect framed = test_support::stroke_path(rig.ui.list(), 2, app::GEQ_LEARN, column);
                const ImRect faint = test_support::stroke_path(rig.ui.list(), 1, app::GEQ_LEARNABLE, column);
                if (c.target == b) {
                    expect_rect_near(framed, path);  // a 2-point frame
                    EXPECT_GT(faint.Min.x, faint.Max.x) << "no faint outline under the frame";
                } else {
                    EXPECT_GT(framed.Min.x, framed.Max.x) << "no frame on a band not chosen";
                    if (c.learn_mode)
                        expect_rect_near(faint, path);  // a 1-point outline
                    else
                        EXPECT_GT(faint.Min.x, faint.Max.x) << "no faint outline outside learn mode";
                }
                // The dot, clear of the neighbours' strokes (and of a frame, which a dotted band here
                // never has).
                const ImVec2 dot_at(r.Max.x - 3, top + 4);
                const ImRect dot = rig.ui.edges(app::GEQ_LEARN, ui_test::grown(ImRect(dot_at, dot_at), 3));
                if (c.learn_mode && c.bound == b) {
                    EXPECT_NEAR(dot.GetCenter().x, dot_at.x, ui_test::EDGE_EXACT);
                    EXPECT_NEAR(dot.GetCenter().y, dot_at.y, ui_test::EDGE_EXACT);
                    EXPECT_NEAR(dot.GetWidth(), 2 * app::GEQ_DOT_RADIUS, 0.1) << "radius 2.5";
                } else if (c.target != b) {
                    EXPECT_GT(dot.Min.x, dot.Max.x) << "no dot";
                }
            }
        }
    }
}

TEST(GeqPanel, AnalyserBarsReadTheBandLevelOnA46DbScale) {
    struct Case {
        float db;  // 20 × log10(2 × level)
        float bar;
    };
    for (const Case& c : {Case{-48, 0}, Case{-60, 0}, Case{-25, 0.5f}, Case{-2, 1}, Case{6, 1}, Case{-36.5f, 0.25f}}) {
        SCOPED_TRACE(c.db);
        GeqRig rig;
        rig.level(4, std::pow(10.0f, c.db / 20) / 2);
        rig.frame();
        EXPECT_NEAR(rig.app.decks[0].geq_bars[4], c.bar, 1e-4);
        EXPECT_NEAR(rig.app.decks[0].geq_peaks[4], c.bar, 1e-4);
        EXPECT_EQ(rig.app.decks[0].geq_bars[3], 0) << "a silent band reads nothing";
    }
}

TEST(GeqPanel, BarsFallBy14PercentAndPeaksByAFixedStepPerFrame) {
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "silent engine" : "no engine");
        GeqRig rig(engine);
        rig.app.decks[0].geq_bars[0] = 1;
        rig.app.decks[0].geq_peaks[0] = 1;
        float bar = 1;
        float peak = 1;
        for (int frame = 0; frame < 30; ++frame) {
            rig.frame();
            bar *= 0.86f;
            peak = std::max(peak - 0.008f, bar);
            EXPECT_NEAR(rig.app.decks[0].geq_bars[0], bar, 1e-5);
            EXPECT_NEAR(rig.app.decks[0].geq_peaks[0], peak, 1e-5);
        }
        EXPECT_LT(rig.app.decks[0].geq_bars[0], 0.02f);
        EXPECT_NEAR(rig.app.decks[0].geq_peaks[0], 1 - 30 * 0.008f, 1e-4) << "the peak falls slower";
    }
}

TEST(GeqPanel, AnalyserColumnsLightTheirSegmentsAndPeak) {
    struct Case {
        const char* name;
        float db;          // band level as in the bar scale
        float peak;        // peak before the frame
        int green_lit;     // green segments lit from the bottom (0..10)
        bool red_peak_11;  // segment 11 lit as the peak
    };
    const Case cases[] = {
        {"half a bar and its peak just above", -25, 0, 8, false},  // 7 segments and the peak on the 8th
        {"peak high in the red", -25, 0.808f, 7, true},
        {"silence", -80, 0.0275f, 0, false},  // the peak falls below 0.02 and is no longer drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeqRig rig;
        rig.app.decks[0].geq_peaks[6] = c.peak;
        rig.level(6, std::pow(10.0f, c.db / 20) / 2);
        rig.frame();
        const float bw = rig.band_width();
        const float sh = 92.0f / 14;
        const float x0 = rig.plot.Min.x + 6 * bw;
        const ImRect column(x0, rig.plot.Min.y, x0 + bw, rig.y_bottom() + 1);
        const ImRect lit = rig.ui.bounds(app::GEQ_LIT, column);
        if (c.green_lit == 0) {
            EXPECT_GT(lit.Min.y, lit.Max.y) << "nothing lit";
        } else {
            EXPECT_NEAR(lit.Min.x, x0 + 3, 1e-3);
            EXPECT_NEAR(lit.Max.x, x0 + bw - 3, 1e-3);
            EXPECT_NEAR(lit.Max.y, rig.y_bottom() - 1, 1e-3);
            // The segments' boundaries on the whole pixels nearest to fourteen equal shares.
            EXPECT_NEAR(lit.Min.y, rig.y_bottom() - c.green_lit * sh + 1, 0.5f + 1e-3);
            EXPECT_EQ(lit.Min.y, std::round(lit.Min.y));
        }
        const ImRect segment_11(x0, rig.y_bottom() - 12 * sh, x0 + bw, rig.y_bottom() - 11 * sh);
        EXPECT_EQ(rig.ui.bounds(theme::HOT, segment_11).Min.x <= segment_11.Max.x, c.red_peak_11);
        EXPECT_EQ(rig.ui.bounds(theme::DARKER, segment_11).Min.x <= segment_11.Max.x, !c.red_peak_11);
    }
}

TEST(GeqPanel, CurveAndHandlesAreDimmedWhileTheEqIsOff) {
    const ImU32 dimmed = theme::with_alpha(theme::WEAK, 128);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        GeqRig rig;
        rig.app.decks[0].geq_gains[3] = 12;
        rig.app.decks[0].geq_on = on;
        rig.frame();
        const ImRect plot = ui_test::grown(rig.plot);
        EXPECT_EQ(rig.ui.count(dimmed) > 0, !on);
        // The handle of band 3 sits on the +12 dB line, 7 high; the handles span from band 0's
        // to band 15's, each bw - 8 wide (rounded corners: the fill lies half a point inside).
        const ImRect handle = rig.ui.bounds(on ? theme::TEXT : theme::WEAK, plot);
        EXPECT_NEAR(handle.Min.y, rig.y_of(12) - 3.5f, 0.51);
        EXPECT_NEAR(handle.GetWidth(), 15 * rig.band_width() + rig.band_width() - 8, 1.01);
        const ImRect bar = rig.ui.bounds(on ? theme::ACCENT : theme::BORDER,
                                         ImRect(rig.band_x(3) - 15, rig.plot.Min.y, rig.band_x(3) + 15, rig.y_of(11)));
        EXPECT_NEAR(bar.GetHeight(), 2, 1e-3);
        EXPECT_NEAR(bar.GetCenter().y, rig.y_of(12), 1e-3);
    }
}

TEST(GeqPanel, BandLabelsUnderEveryOtherBand) {
    GeqRig rig;
    const char* labels[] = {"25", "63", "160", "400", "1k", "2.5k", "6.3k", "12.5k"};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto label = rig.text(labels[i]);
        EXPECT_EQ(label.colour, theme::WEAK);
        EXPECT_NEAR(label.bounds.GetCenter().x, rig.band_x(2 * i), 1.0) << labels[i];
        EXPECT_GT(label.bounds.Min.y, rig.plot.Max.y);
    }
    EXPECT_FALSE(rig.shows("40"));
    EXPECT_FALSE(rig.shows("16k"));
}

}  // namespace
