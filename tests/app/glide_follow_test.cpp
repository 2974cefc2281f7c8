/*
 * Runs app::glide_follow for one frame on an App whose deck B (index 1) is gliding from pitch
 * 0.08, with a spy engine publishing a speed for that deck. While the glide runs, the pitch
 * becomes the published rate minus one. A rate of exactly 1, one within 5e-10 of it, or no engine
 * at all ends the glide with pitch 0. Every gliding case must ask for a repaint, and an idle App
 * must neither repaint nor touch a pitch.
 */
#include <gtest/gtest.h>

#include "app/frame_steps.h"
#include "app_fixture.h"

namespace {

struct GlideCase {
    const char* name;
    bool engine;
    double rate;          // published by the render
    double pitch;         // expected
    bool still_gliding;
};

class GlideFollow : public testing::TestWithParam<GlideCase> {};

TEST_P(GlideFollow, PitchFollowsTheEngineUntilNormalSpeed) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    app_test::set_rate(spy.engine, 1, c.rate);
    // Leaving the spy's engine out of the App is how the last case models a missing engine, even
    // though its rate was set.
    if (c.engine) app.engine = std::move(spy.engine);
    app.decks[1].gliding = true;
    // 0.08 differs from every expected pitch, so each case proves glide_follow wrote the pitch
    // rather than leaving it.
    app.decks[1].pitch = 0.08;
    platform::Context context(std::make_unique<platform::MemoryTextures>());

    app::glide_follow(app, context);

    EXPECT_DOUBLE_EQ(app.decks[1].pitch, c.pitch);
    EXPECT_EQ(app.decks[1].gliding, c.still_gliding);
    EXPECT_TRUE(context.take_repaint()) << "the pitch display follows the glide";
    EXPECT_DOUBLE_EQ(app.decks[0].pitch, 0.0) << "deck A does not glide";
}

INSTANTIATE_TEST_SUITE_P(Cases, GlideFollow,
                         testing::Values(GlideCase{"halfway", true, 1.04, 1.04 - 1, true},
                                         GlideCase{"slower", true, 0.97, 0.97 - 1, true},
                                         GlideCase{"arrived", true, 1.0, 0.0, false},
                                         GlideCase{"within_a_billionth", true, 1.0 + 5e-10, 0.0, false},
                                         GlideCase{"no_engine_ends_at_once", false, 1.04, 0.0, false}),
                         [](const testing::TestParamInfo<GlideCase>& info) { return std::string(info.param.name); });

TEST(GlideFollowIdle, NoGlideNoRepaintAndPitchUntouched) {
    app::App app;
    auto spy = app_test::spy_engine();
    // The rate is published for deck A, which is not gliding, so an unchanged 0.03 shows that
    // nothing is applied without a glide.
    app_test::set_rate(spy.engine, 0, 1.05);
    app.engine = std::move(spy.engine);
    app.decks[0].pitch = 0.03;
    platform::Context context(std::make_unique<platform::MemoryTextures>());
    app::glide_follow(app, context);
    EXPECT_DOUBLE_EQ(app.decks[0].pitch, 0.03);
    EXPECT_FALSE(context.take_repaint());
}

}  // namespace
