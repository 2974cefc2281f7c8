#include "fx/denormals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fx/fx.h"

namespace {

float product(float a, float b) {
    volatile float x = a, y = b;
    return x * y;
}

TEST(FlushDenormals, FlushesWhileAliveAndRestoresAfter) {
    EXPECT_NE(product(1e-30f, 1e-10f), 0.0f);
    {
        fx::FlushDenormals guard;
        EXPECT_EQ(product(1e-30f, 1e-10f), 0.0f);
        EXPECT_EQ(product(1e-40f, 1e10f), 0.0f);  // a subnormal input counts as 0
        EXPECT_EQ(product(1e-20f, 1e-10f), 1e-20f * 1e-10f);
    }
    EXPECT_NE(product(1e-30f, 1e-10f), 0.0f);
}

// Gates of effects switched off long ago stay at a normal value or 0, never
// in the subnormal range, while the guard is on.
TEST(FlushDenormals, KeepsDecayedGatesOutOfTheSubnormalRange) {
    fx::FlushDenormals guard;
    fx::Fx fx(8000.0f);
    fx::FxParams p;
    p.on = {true, true, true};
    fx.set_params(p);
    for (int i = 0; i < 8000; ++i) fx.process({0.3f, 0.3f});
    p.on = {true, false, false};
    fx.set_params(p);
    for (int i = 0; i < 80000; ++i) fx.process({0.3f, 0.3f});
    for (float g : {fx.gates[1], fx.gates[2]}) {
        EXPECT_TRUE(g == 0.0f || std::fpclassify(g) == FP_NORMAL) << g;
    }
}

}  // namespace
