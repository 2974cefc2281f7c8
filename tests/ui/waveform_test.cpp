// The waveform view, drawn headless and read back from its draw list: columns, loop, grid, hot cues
// and play head where the view's time scale puts them, the seek a drag sends and the wheel's zoom.
//
// The test track runs at 32768 Hz, so a waveform point lasts 1/128 s; the view is 512 points wide,
// so at zoom 4 each column shows exactly one point and at zoom 8 two.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "theme/draw_text.h"
#include "theme/headless_ui.h"
#include "support/drawn_text.h"
#include "theme/palette.h"
#include "ui/waveform_rig.h"

namespace {

using app_test::only;
using engine::Cmd;

// 32768 frames a second at 256 frames per waveform point give 128 points a second.
constexpr double RATE = 32768;
// The view spans zoom × (1 + pitch) seconds of track over these 512 columns; zoom 4 at zero pitch
// gives 128 columns a second.
constexpr float WIDTH = 512;
constexpr float HEIGHT = ui_test::WaveformRig::HEIGHT;
// 110 / 2 − 2 = 53: a full-scale line stops 2 px short of the view's top and bottom.
constexpr float HALF = HEIGHT / 2 - 2;  // half-height of a full-scale column

// Colour of a hot cue's line and tag.
constexpr ImU32 CUE = IM_COL32(0xFF, 0xAE, 0x3A, 0xFF);
// The loop band: the columns' bass red at alpha 45.
constexpr ImU32 LOOP = IM_COL32(0xE3, 0x1E, 0x24, 45);
// Grid lines: bars in white at alpha 110, other beats at alpha 30.
constexpr ImU32 BAR = IM_COL32(255, 255, 255, 110);
constexpr ImU32 BEAT = IM_COL32(255, 255, 255, 30);

// One rectangle of the draw list: four vertices of one colour.
struct Quad {
    ImRect rect;
    ImU32 colour;
    bool solid;  // untextured (not a glyph)
};

// Members are built in order: the rig, then references to its UI and App, then the spy engine that
// at() moves into the App.
class WaveformView : public testing::Test {
protected:
    // A track of `seconds` whose every waveform point is `point`.
    void load(double seconds, analysis::WaveformPoint point = {1.0f, 0.5f, 0.0f}, std::optional<double> bpm = {},
              double offset = 0) {
        auto audio = std::make_shared<analysis::TrackAudio>();
        audio->rate = static_cast<std::uint32_t>(RATE);
        audio->frames = static_cast<std::size_t>(seconds * RATE);
        app::LoadedTrack track;
        track.audio = std::move(audio);
        track.bpm = bpm;
        track.offset = offset;
        track.waveform.assign(static_cast<std::size_t>(seconds * RATE / 256), point);
        app.decks[0].loaded = std::move(track);
    }

    // The deck stands (or plays) at `seconds` of its track, on the test's engine.
    void at(double seconds, bool playing = false) {
        // The spy engine moves into the App on the first call only, and later calls reuse it.
        // Positions are given in frames.
        if (!app.engine) app.engine = std::move(spy.engine);
        app_test::set_position(*app.engine, 0, seconds * RATE);
        app_test::set_playing(*app.engine, 0, playing);
    }

    void frame() { rig.frame(); }
    [[nodiscard]] const ImRect& view() const { return rig.view(); }

    // The view's rectangles, in drawing order.
    [[nodiscard]] std::vector<Quad> quads() const {
        std::vector<Quad> out;
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        const auto& v = rig.list().VtxBuffer;
        // Walks the view's vertices from the rig's first vertex in groups of four, ignoring a
        // trailing partial group.
        for (int i = rig.first_vertex(); i + 3 < v.Size; i += 4) {
            ImRect rect(v[i].pos, v[i].pos);
            for (int k = 1; k < 4; ++k) rect.Add(v[i + k].pos);
            // Solid when the vertex samples the font atlas's white pixel, as ImGui's untextured
            // shapes do.
            out.push_back({rect, v[i].col, v[i].uv.x == white.x && v[i].uv.y == white.y});
        }
        return out;
    }

    // The solid rectangles of `colour` over the view's full height.
    [[nodiscard]] std::vector<ImRect> full_height(ImU32 colour) const {
        std::vector<ImRect> out;
        for (const Quad& q : quads()) {
            // Exactly the view's height, and narrower than the view so a rectangle covering the
            // whole view is left out.
            if (q.solid && q.colour == colour && q.rect.Min.y == view().Min.y && q.rect.Max.y == view().Max.y &&
                q.rect.GetWidth() < WIDTH) {
                out.push_back(q.rect);
            }
        }
        return out;
    }

    // The level columns: solid rectangles one point wide and shorter than the view.
    [[nodiscard]] std::vector<Quad> columns() const {
        std::vector<Quad> out;
        for (const Quad& q : quads()) {
            if (q.solid && q.rect.GetWidth() == 1 && q.rect.GetHeight() < HEIGHT) out.push_back(q);
        }
        return out;
    }

    // The two lines of column i (outer, then inner); fails when it is not drawn.
    [[nodiscard]] std::pair<Quad, Quad> column(int i) const {
        std::vector<Quad> at;
        for (const Quad& q : columns()) {
            // Both lines of column i start at the view's left edge plus i.
            if (q.rect.Min.x == view().Min.x + static_cast<float>(i)) at.push_back(q);
        }
        // A wrong count records a failure and returns two default quads.
        EXPECT_EQ(at.size(), 2u) << "column " << i;
        if (at.size() != 2) return {};
        return {at[0], at[1]};
    }

    // Glyph bounds of `colour` in the view.
    [[nodiscard]] ImRect glyphs(ImU32 colour) const {
        // Starts inverted, so with no glyph of that colour the width stays negative, which tests
        // read as "nothing drawn".
        ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const Quad& q : quads()) {
            if (!q.solid && q.colour == colour) out.Add(q.rect);
        }
        return out;
    }

    // Drags deck A's view by `dx` points in one frame; returns the seeks sent.
    std::vector<Cmd::Seek> drag_by(float dx) {
        // A layout frame, a hover frame and a press frame come first; seeks sent so far are
        // drained so only the move's are counted.
        frame();
        const ImVec2 from = view().GetCenter();
        ui.move(from);
        frame();
        ui.press();
        frame();
        app_test::drain(spy.sent);
        // The move and its frame make the drag; the release comes after the seeks are collected.
        ui.move(ImVec2(from.x + dx, from.y));
        frame();
        auto seeks = only<Cmd::Seek>(app_test::drain(spy.sent));
        ui.release();
        frame();
        return seeks;
    }

    ui_test::WaveformRig rig{WIDTH};
    test::HeadlessUi& ui = rig.ui;
    app::App& app = rig.app;
    app_test::SpyEngine spy = app_test::spy_engine();
};

TEST_F(WaveformView, ColumnHeightsAndColoursFollowPeakRmsAndLowShare) {
    struct Case {
        analysis::WaveformPoint point;
        float outer;    // half-height of the peak line
        float inner;    // half-height of the rms line
        ImU32 colour;   // opaque base colour
    };
    // Peak sets the outer half-height directly. The inner one is 1.4 × rms capped at full scale,
    // so 0.8 gives 1.12, held to 1. The low share is held to 0..1, with NaN taken as 0, and blends
    // pale to red; 0.5 lands halfway, at (241, 122, 123).
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f}, HALF, 0.7f * HALF, IM_COL32(0xFF, 0xD6, 0xD2, 0xFF)},  // bright: pale
        {{0.5f, 0.8f, 1.0f}, 0.5f * HALF, HALF, IM_COL32(0xE3, 0x1E, 0x24, 0xFF)},   // bass: red, rms × 1.4 capped
        {{0.25f, 0.1f, 0.5f}, 0.25f * HALF, 0.14f * HALF, IM_COL32(241, 122, 123, 0xFF)},
        {{0.5f, 0.5f, 1.7f}, 0.5f * HALF, 0.7f * HALF, IM_COL32(0xE3, 0x1E, 0x24, 0xFF)},  // share held to 0..1
        {{0.5f, 0.5f, -0.3f}, 0.5f * HALF, 0.7f * HALF, IM_COL32(0xFF, 0xD6, 0xD2, 0xFF)},
        {{0.5f, 0.5f, NAN}, 0.5f * HALF, 0.7f * HALF, IM_COL32(0xFF, 0xD6, 0xD2, 0xFF)},
    };
    load(8);
    // Case c goes to point 40 × (c + 1): points 40, 80 … 240.
    for (std::size_t c = 0; c < std::size(cases); ++c) app.decks[0].loaded->waveform[40 * (c + 1)] = cases[c].point;
    app.decks[0].zoom = 4;
    // At 2 s and zoom 4 the view covers 0–4 s, one point per column.
    at(2);  // the view starts at the track's start: column i shows point i
    frame();
    const float mid = view().GetCenter().y;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const auto [outer, inner] = column(static_cast<int>(40 * (c + 1)));
        const ImU32 base = cases[c].colour;
        EXPECT_EQ(outer.colour, theme::with_alpha(base, 102)) << "case " << c << ": the peak line at 40 %";
        EXPECT_EQ(inner.colour, base) << "case " << c;
        EXPECT_NEAR(outer.rect.Min.y, mid - cases[c].outer, 1e-3) << "case " << c;
        EXPECT_NEAR(outer.rect.Max.y, mid + cases[c].outer, 1e-3) << "case " << c;
        EXPECT_NEAR(inner.rect.Min.y, mid - cases[c].inner, 1e-3) << "case " << c;
        EXPECT_NEAR(inner.rect.Max.y, mid + cases[c].inner, 1e-3) << "case " << c;
    }
}

TEST_F(WaveformView, ZoomedOutAColumnTakesTheLoudestAndTheMeanShareOfItsPoints) {
    load(16);
    auto& points = app.decks[0].loaded->waveform;
    // Alternating points, so at zoom 8 each column holds one of each.
    for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
        points[k] = {0.2f, 0.3f, 0.0f};
        points[k + 1] = {0.6f, 0.1f, 1.0f};
    }
    app.decks[0].zoom = 8;  // two points per column
    // View 0–8 s: 1024 points over 512 columns.
    at(4);
    frame();
    const float mid = view().GetCenter().y;
    for (const int i : {0, 100, 511}) {
        // Peak and rms both take the louder point, 0.6 and 1.4 × 0.3 = 0.42; the share is the mean
        // of 0 and 1.
        const auto [outer, inner] = column(i);
        EXPECT_NEAR(outer.rect.Min.y, mid - 0.6f * HALF, 1e-3) << i;
        EXPECT_NEAR(inner.rect.Min.y, mid - 0.42f * HALF, 1e-3) << i;
        EXPECT_EQ(inner.colour, IM_COL32(241, 122, 123, 0xFF)) << i << ": the mean share 0.5";
    }
    // Two lines for each of the 512 columns.
    EXPECT_EQ(columns().size(), 2u * 512);
}

TEST_F(WaveformView, ColumnsOutsideTheTrackAreSkipped) {
    struct Case {
        const char* name;
        double position;  // seconds
        float first_x;    // drawn columns, from the view's left edge
        float last_x;
    };
    // A 2-second track (256 points) in a 4-second window.
    for (const Case& c : {Case{"at the start the left half is empty", 0, 256, 511},
                          Case{"at the end the right half is empty", 2, 0, 255},
                          Case{"in the middle", 1, 128, 383}}) {
        // 256 points, with the view spanning position ± 2 s: at 1 s it covers −1..3 s, so points
        // land on x 128..383.
        load(2);
        app.decks[0].zoom = 4;
        at(c.position);
        frame();
        const auto drawn = columns();
        // Only the 256 columns holding track points are drawn, two lines each.
        ASSERT_EQ(drawn.size(), 2u * 256) << c.name;
        float first = FLT_MAX;
        float last = -FLT_MAX;
        for (const Quad& q : drawn) {
            first = std::min(first, q.rect.Min.x - view().Min.x);
            last = std::max(last, q.rect.Min.x - view().Min.x);
        }
        EXPECT_EQ(first, c.first_x) << c.name;
        EXPECT_EQ(last, c.last_x) << c.name;
    }
}

TEST_F(WaveformView, ATrackWithoutOverviewPointsDrawsNoColumns) {
    load(8);
    // The track keeps its length but has no points.
    app.decks[0].loaded->waveform.clear();
    for (const double position : {0.0, 2.0, 8.0}) {
        at(position);
        frame();
        EXPECT_TRUE(columns().empty()) << position;
        EXPECT_EQ(full_height(theme::TEXT).size(), 1u) << position << ": the play head is still drawn";
    }
}

TEST_F(WaveformView, LoopBandSpansTheLoopUnderTheColumns) {
    load(8);
    app.decks[0].zoom = 4;
    // Loop in frames, 1.0–1.5 s; with the view on 0–4 s at 128 px a second that is x 128–192.
    app.decks[0].loop_range = std::pair(1.0 * RATE, 1.5 * RATE);
    at(2);
    frame();
    const auto all = quads();
    // The first LOOP-coloured quad is the band.
    const auto band = std::find_if(all.begin(), all.end(), [](const Quad& q) { return q.colour == LOOP; });
    ASSERT_NE(band, all.end());
    EXPECT_FLOAT_EQ(band->rect.Min.x, view().Min.x + 128);
    EXPECT_FLOAT_EQ(band->rect.Max.x, view().Min.x + 192);
    EXPECT_FLOAT_EQ(band->rect.Min.y, view().Min.y);
    EXPECT_FLOAT_EQ(band->rect.Max.y, view().Max.y);
    const auto first_column = std::find_if(all.begin(), all.end(), [](const Quad& q) {
        return q.solid && q.rect.GetWidth() == 1 && q.rect.GetHeight() < HEIGHT;
    });
    EXPECT_LT(band - all.begin(), first_column - all.begin()) << "the columns are drawn over the band";
}

TEST_F(WaveformView, GridLinesStartAtTheFirstBeatAndEveryFourthIsBright) {
    struct Case {
        const char* name;
        double bpm, offset, position;
        std::vector<float> bright, dim;  // x of the lines in the view, from its left edge
    };
    // Zoom 4: the view shows 4 s from position − 2 s, 128 points per second.
    const Case cases[] = {
        {"offset inside the first beat", 120, 0.25, 2, {32, 288}, {96, 160, 224, 352, 416, 480}},
        {"nothing before the first beat", 120, 1.0, 2, {128, 384}, {192, 256, 320, 448, 512}},
        {"counting goes on past the view's start", 120, 0.0, 3, {128, 384}, {0, 64, 192, 256, 320, 448, 512}},
        {"a slower tempo", 60, 0.5, 2, {64}, {192, 320, 448}},
    };
    for (const Case& c : cases) {
        load(16, {1.0f, 0.5f, 0.0f}, c.bpm, c.offset);
        app.decks[0].zoom = 4;
        at(c.position);
        frame();
        const auto xs = [&](ImU32 colour) {
            std::vector<float> out;
            for (const ImRect& r : full_height(colour)) {
                // Each grid line is 1 px wide.
                EXPECT_FLOAT_EQ(r.GetWidth(), 1) << c.name;
                const float x = r.GetCenter().x - view().Min.x;
                // Lines outside 0..512 are left out, and both edges count.
                if (x >= 0 && x <= WIDTH) out.push_back(x);
            }
            return out;
        };
        EXPECT_EQ(xs(BAR), c.bright) << c.name;
        EXPECT_EQ(xs(BEAT), c.dim) << c.name;
    }
}

TEST_F(WaveformView, GridShowsAtMost400Beats) {
    struct Case {
        double bpm;
        bool drawn;
    };
    // Zoom 40 at +50 %: 60 s of track across the view.
    for (const Case& c : {Case{180, true}, Case{250, true}, Case{420, false}}) {
        // 180 and 250 beats fit in the 60 s view; 420 exceed 400, and then no line at all is
        // drawn.
        load(120, {1.0f, 0.5f, 0.0f}, c.bpm, 0);
        app.decks[0].zoom = 40;
        app.decks[0].pitch = 0.5;
        at(30);
        frame();
        const std::size_t lines = full_height(BAR).size() + full_height(BEAT).size();
        if (c.drawn) {
            // At least one line for each beat in view.
            EXPECT_GE(lines, static_cast<std::size_t>(c.bpm)) << c.bpm;
        } else {
            EXPECT_EQ(lines, 0u) << c.bpm;
        }
    }
}

TEST_F(WaveformView, WithoutATempoNoGridAndNoTempoText) {
    load(8);
    at(2);
    frame();
    EXPECT_TRUE(full_height(BAR).empty());
    EXPECT_TRUE(full_height(BEAT).empty());
    // Tempo glyphs are HOT; a negative width means none were drawn.
    EXPECT_LT(glyphs(theme::HOT).GetWidth(), 0);
}

TEST_F(WaveformView, HotCuesInsideTheViewGetALineAndANumberedTag) {
    struct Case {
        const char* name;
        double cue;  // seconds; the view shows 0..4 s
        bool drawn;
        float x;     // from the view's left edge
    };
    // Both edges of the 0–4 s view are inclusive: cues at 0 and 4 s are drawn, and 0.01 s beyond
    // either is not.
    for (const Case& c : {Case{"inside", 1.0, true, 128}, Case{"on the left edge", 0.0, true, 0},
                          Case{"on the right edge", 4.0, true, 512}, Case{"past the right edge", 4.01, false, 0},
                          Case{"before the left edge", -0.01, false, 0}}) {
        load(8);
        app.decks[0].zoom = 4;
        // Slot 1 of hot_cues, numbered 2 on its tag.
        app.decks[0].hot_cues[1] = c.cue;
        at(2);
        frame();
        const auto lines = full_height(CUE);
        if (!c.drawn) {
            EXPECT_TRUE(lines.empty()) << c.name;
            EXPECT_LT(glyphs(theme::EXTREME).GetWidth(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name;
        const float x = view().Min.x + c.x;
        // The cue line is 1.5 px wide, centred on the cue's x.
        EXPECT_FLOAT_EQ(lines[0].Min.x, x - 0.75f) << c.name;
        EXPECT_FLOAT_EQ(lines[0].Max.x, x + 0.75f) << c.name;
        std::optional<ImRect> tag;
        for (const Quad& q : quads()) {
            // The tag is the CUE rectangle shorter than the view.
            if (q.solid && q.colour == CUE && q.rect.GetHeight() < HEIGHT) tag = q.rect;
        }
        ASSERT_TRUE(tag) << c.name;
        // A 12 × 14 tag starts at the line and sits on the view's bottom edge.
        EXPECT_FLOAT_EQ(tag->Min.x, x) << c.name;
        EXPECT_FLOAT_EQ(tag->Max.x, x + 12) << c.name;
        EXPECT_FLOAT_EQ(tag->Min.y, view().Max.y - 14) << c.name;
        EXPECT_FLOAT_EQ(tag->Max.y, view().Max.y) << c.name;
        if (c.x < WIDTH) {  // a tag on the right edge lies outside the view
            const ImRect number = glyphs(theme::EXTREME);
            EXPECT_NEAR(number.GetCenter().x, tag->GetCenter().x, 1.0) << c.name;
            EXPECT_NEAR(number.GetCenter().y, tag->GetCenter().y, 1.5) << c.name;
        }
    }
}

TEST_F(WaveformView, PlayHeadSitsInTheMiddleAndGlowsWhileTheDeckPlays) {
    load(8);
    for (const bool playing : {false, true}) {
        at(2, playing);
        frame();
        const ImU32 head = playing ? theme::HOT : theme::TEXT;
        const auto lines = full_height(head);
        ASSERT_EQ(lines.size(), 1u) << playing;
        // 2 px wide and centred on the view.
        EXPECT_FLOAT_EQ(lines[0].Min.x, view().GetCenter().x - 1);
        EXPECT_FLOAT_EQ(lines[0].Max.x, view().GetCenter().x + 1);
        // Only one play-head colour is drawn at a time.
        EXPECT_TRUE(full_height(playing ? theme::TEXT : theme::HOT).empty()) << playing;
    }
}

TEST_F(WaveformView, HeaderTextStopsShortOfTheTempo) {
    load(8, {1.0f, 0.5f, 0.0f}, 128.0);
    app.decks[0].title = std::string(200, 'W');
    // 128 BPM at +5 % shows 134.40 BPM.
    app.decks[0].pitch = 0.05;
    at(2);
    frame();
    const ImRect header = glyphs(theme::TEXT);
    EXPECT_NEAR(header.Min.x, view().Min.x + 6, 1.5);
    // The 200-character title must end at least 96 px from the right edge, but within 12 px of
    // that limit.
    EXPECT_LE(header.Max.x, view().Max.x - 96);
    EXPECT_GT(header.Max.x, view().Max.x - 96 - 12) << "the title runs up to the limit";
    const ImRect tempo = glyphs(theme::HOT);
    EXPECT_NEAR(tempo.Max.x, view().Max.x - 6, 1.5);
    // Width of the tempo text in the monospace font at size 13.
    EXPECT_NEAR(tempo.GetWidth(), theme::text_size(platform::Family::Monospace, 13, "134.40 BPM").x, 2.0);
    EXPECT_GE(tempo.Min.y, view().Min.y + 4);
    EXPECT_LT(tempo.Max.y, view().Min.y + 4 + 17);
}

// Nothing covers the picture after the play head: only the header and tempo glyphs follow, so
// the columns, grid lines and cue tags under the texts keep their colours.
TEST_F(WaveformView, AfterThePlayHeadOnlyTheTextsAreDrawn) {
    struct Case {
        const char* name;
        std::optional<double> bpm;
        std::string title;
    };
    const Case cases[] = {
        {"title and tempo", 128.0, "Nuit blanche"},
        {"a title that runs to the tempo", 128.0, std::string(200, 'W')},
        {"no tempo", std::nullopt, "Nuit blanche"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(8, {1.0f, 0.5f, 0.0f}, c.bpm);
        app.decks[0].title = c.title;
        app.decks[0].hot_cues[0] = 1.0;
        at(2);
        frame();
        const auto& v = rig.list().VtxBuffer;
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        int after_head = -1;
        // The play head is the first untextured TEXT quad spanning the view's height; everything
        // drawn after it is examined.
        for (int i = rig.first_vertex(); i + 3 < v.Size; i += 4) {
            ImRect rect(v[i].pos, v[i].pos);
            for (int k = 1; k < 4; ++k) rect.Add(v[i + k].pos);
            if (v[i].col == theme::TEXT && v[i].uv.x == white.x && v[i].uv.y == white.y &&
                rect.Min.y == view().Min.y && rect.Max.y == view().Max.y) {
                after_head = i + 4;
                break;
            }
        }
        ASSERT_GE(after_head, 0) << "the play head is drawn";
        int shapes = 0;
        // Any vertex on the atlas's white pixel after the head would be a shape over the picture.
        for (int i = after_head; i < v.Size; ++i) {
            if (v[i].uv.x == white.x && v[i].uv.y == white.y) ++shapes;
        }
        EXPECT_EQ(shapes, 0) << "untextured vertices after the play head";
        // The texts themselves are still drawn.
        EXPECT_FALSE(test_support::drawn_texts(rig.list()).empty());
    }
}

TEST_F(WaveformView, DraggingSeeksByTheDistanceOverTheWidthOfTheSpan) {
    struct Case {
        const char* name;
        float zoom;
        double pitch;
        float dx;
        double moved;  // seconds of track
    };
    // Seconds moved = −dx / 512 × zoom × (1 + pitch). So −128 px at zoom 4 is 1 s forward, or 1.5
    // s at +50 %, and −32 px at zoom 16 is 1 s.
    for (const Case& c : {Case{"left goes forward", 4, 0, -128, 1.0}, Case{"right goes back", 4, 0, 64, -0.5},
                          Case{"the span grows with the pitch", 4, 0.5, -128, 1.5},
                          Case{"zoomed out", 16, 0, -32, 1.0}}) {
        load(60);
        app.decks[0].zoom = c.zoom;
        app.decks[0].pitch = c.pitch;
        // Playing at 20 s of a 60 s track.
        at(20, true);
        const auto seeks = drag_by(c.dx);
        ASSERT_EQ(seeks.size(), 1u) << c.name;
        EXPECT_EQ(seeks[0].deck, 0u);
        // Seek targets are in frames.
        EXPECT_NEAR(seeks[0].pos, (20 + c.moved) * RATE, 1e-6) << c.name;
    }
}

// While a new track loads the view still shows the previous one, which a drag must not move.
TEST_F(WaveformView, ADeckThatLoadsIgnoresDragsButZooms) {
    load(60);
    at(20);
    // Marked loading while the previous track's view is still up.
    app.decks[0].loading = true;
    EXPECT_TRUE(drag_by(-128).empty());
    ui.move(view().GetCenter());
    ui.wheel(2);
    frame();
    ui.wheel(0);
    // The wheel still zooms: two notches from the default 8 give 5.6.
    EXPECT_NEAR(app.decks[0].zoom, 5.6f, 1e-5) << "the zoom is the view's own";
}

TEST_F(WaveformView, AClickWithoutMovingSeeksNothing) {
    load(60);
    at(20);
    frame();
    ui.move(view().GetCenter());
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    // A press and release with no move sends no seek.
    EXPECT_TRUE(only<Cmd::Seek>(app_test::drain(spy.sent)).empty());
}

TEST_F(WaveformView, WheelZoomsWithinTwoToFortySeconds) {
    struct Case {
        float zoom;
        float lines;  // wheel notches, positive away from the user
        float after;
    };
    // Positive notches zoom in: two from 8 give 5.6, and twenty the other way give 32. Results are
    // held to 2..40, so 3 by ten stops at 2 and 30 by minus ten stops at 40.
    for (const Case& c : {Case{8, 2, 5.6f}, Case{8, -20, 32}, Case{3, 10, 2}, Case{30, -10, 40}, Case{2, 1, 2},
                          Case{40, -1, 40}}) {
        load(60);
        app.decks[0].zoom = c.zoom;
        at(20);
        frame();
        ui.move(view().GetCenter());
        ui.wheel(c.lines);
        frame();
        // Resets the wheel amount for later frames.
        ui.wheel(0);
        EXPECT_NEAR(app.decks[0].zoom, c.after, 1e-5) << c.zoom << " by " << c.lines;
    }
}

TEST_F(WaveformView, WheelOutsideTheViewLeavesTheZoom) {
    load(60);
    at(20);
    frame();
    // 10 px in from the left, 5 px below the view.
    ui.move(ImVec2(view().Min.x + 10, view().Max.y + 5));
    ui.wheel(3);
    frame();
    ui.wheel(0);
    // 8 is the deck's zoom when the test sets none.
    EXPECT_EQ(app.decks[0].zoom, 8);
}

TEST_F(WaveformView, AnEmptyDeckIgnoresDragsAndTheWheel) {
    // Installs the engine only; the deck has no track.
    at(0);
    frame();
    EXPECT_TRUE(drag_by(-100).empty());
    ui.move(view().GetCenter());
    ui.wheel(3);
    frame();
    ui.wheel(0);
    EXPECT_EQ(app.decks[0].zoom, 8);
    EXPECT_TRUE(columns().empty());
}

TEST_F(WaveformView, WithoutATrackOneTextSaysWhatTheDeckIsDoing) {
    struct Case {
        const char* name;
        std::size_t deck;
        const char* title;
        bool loading;
        std::optional<std::string> error;
        const char* text;
    };
    // Deck letters follow the index, and an error replaces everything else. While loading, the
    // title, or "—" without one, is followed by the loading notice, even when an old error is set.
    for (const Case& c : {Case{"empty A", 0, "", false, std::nullopt, "A  —"},
                          Case{"empty B", 1, "", false, std::nullopt, "B  —"},
                          Case{"loading", 0, "Nuit blanche", true, std::nullopt,
                               "A  Nuit blanche — chargement et analyse du tempo…"},
                          Case{"failed", 1, "Nuit blanche", false, "lecture : fichier illisible",
                               "lecture : fichier illisible"},
                          Case{"loading again after a failure", 0, "", true, "ancienne erreur",
                               "A  — — chargement et analyse du tempo…"}}) {
        // The deck is reset so nothing from an earlier case carries over.
        app.decks[c.deck] = app::Deck{};
        app.decks[c.deck].title = c.title;
        app.decks[c.deck].loading = c.loading;
        app.decks[c.deck].error = c.error;
        rig.frame(c.deck);
        std::vector<test_support::DrawnText> texts;
        for (const auto& t : test_support::drawn_texts(rig.list())) {
            // Only texts centred inside the view count.
            if (rig.view().Contains(t.bounds.GetCenter())) texts.push_back(t);
        }
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].text, test_support::squeezed(c.text)) << c.name;
        EXPECT_EQ(texts[0].colour, theme::WEAK) << c.name;
        EXPECT_NEAR(texts[0].bounds.GetCenter().x, view().GetCenter().x, 1.5) << c.name;
        EXPECT_NEAR(texts[0].bounds.GetCenter().y, view().GetCenter().y, 2.5) << c.name;
    }
}

TEST_F(WaveformView, HeaderNamesTheDeckAndTheTrackAndTheTempoFollowsThePitch) {
    load(8, {1.0f, 0.5f, 0.0f}, 124.0);
    app.decks[0].title = "Nuit blanche";
    // 124 BPM at −3 % shows 120.28.
    app.decks[0].pitch = -0.03;
    // Slot 2, whose tag reads "3".
    app.decks[0].hot_cues[2] = 2.5;
    at(2);
    frame();
    const auto texts = test_support::drawn_texts(rig.list());
    const auto* header = test_support::find_text(texts, "A  Nuit blanche");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->colour, theme::TEXT);
    const auto* tempo = test_support::find_text(texts, "120.28 BPM");
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->colour, theme::HOT);
    const auto* tag = test_support::find_text(texts, "3");
    ASSERT_NE(tag, nullptr) << "the third pad's number on its tag";
    EXPECT_EQ(tag->colour, theme::EXTREME);
}

}  // namespace
