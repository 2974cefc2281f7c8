// The deck chain's per-frame processing never allocates: the effects at full
// activity and through the end of their tail, every EQ band moved, the analysers.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/analyzers.h"
#include "fx/equalizer.h"
#include "fx/fx.h"
#include "support/alloc_counter.h"

namespace {

// Setup, including the bank designs, runs before counting starts. Everything done per frame
// afterwards must allocate and free nothing.
TEST(DeckChain, ProcessingNeverAllocates) {
    constexpr float rate = 8000.0f;
    fx::Eq3 eq;
    fx::GraphicEq geq;
    fx::Analyzers analyzers;
    fx::BandLevels bands{};
    std::array<float, fx::BAND_COUNT> gains{};
    gains.fill(4.0f);
    const bool eq_flat = fx::set_eq3(eq, {-6, 3, 2}, rate);
    const bool geq_flat = fx::set_graphic_eq(geq, gains, rate);
    fx::set_analyzers(analyzers, rate);
    fx::Fx effects(rate);
    fx::FxParams params;
    params.on = {true, true, true};

    test_support::CountAllocations counting;
    // set_params and set_beat are called inside the counting scope, so they must not allocate
    // either.
    effects.set_params(params);
    effects.set_beat(0.4f);
    auto frame = [&](float t) {
        float l = std::sin(t), r = std::cos(t);
        fx::run_deck_eqs(eq, eq_flat, geq, true, geq_flat, l, r);
        const fx::Frame y = effects.process({l, r});
        // The analysers are fed the mono mix of the effects output.
        fx::run_analyzers(analyzers, bands, (y.l + y.r) * 0.5f);
    };
    for (int i = 0; i < 20000; ++i) frame(0.01f * static_cast<float>(i));
    params.on = {false, false, false};
    effects.set_params(params);
    // Runs the full 12-second tail plus 100 idle frames, so the end of the tail and idle
    // processing are covered too.
    for (int i = 0; i < 12 * 8000 + 100; ++i) frame(0.01f * static_cast<float>(i));
    EXPECT_TRUE(effects.idle());
    EXPECT_EQ(counting.counts().allocations, 0u);
    EXPECT_EQ(counting.counts().frees, 0u);
}

}  // namespace
