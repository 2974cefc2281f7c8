// App::send, the interface's door to the engine, keeps out commands carrying a NaN or an
// infinity: one would poison a deck's position, filters and delay lines for good.

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "app_fixture.h"

namespace {

using engine::Cmd;

TEST(Send, CommandWithANonFiniteNumberIsDroppedTheOthersGoThrough) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app.send(Cmd::Rate{0, nan});
    app.send(Cmd::Seek{1, -std::numeric_limits<double>::infinity()});
    app.send(Cmd::Crossfader{inf});
    app.send(Cmd::Loop{0, std::pair{nan, 100.0}});
    app.send(Cmd::Rate{0, 1.02});
    app.send(Cmd::Crossfader{0.25f});
    const auto sent = app_test::drain(spy.sent);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<Cmd::Rate>(sent[0].kind).rate, 1.02);
    EXPECT_EQ(std::get<Cmd::Crossfader>(sent[1].kind).position, 0.25f);
}

}  // namespace
