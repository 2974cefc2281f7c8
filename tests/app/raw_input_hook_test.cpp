/*
 * Table-driven tests of App::raw_input_hook, which rewrites one frame's pointer events in place.
 * Each case runs on its own App, feeding it several frames of events in turn and comparing button,
 * pressed and ctrl after each frame. The App carries state from frame to frame: a primary press
 * made with ctrl becomes secondary without ctrl, and its release stays secondary even when ctrl
 * was let go in a later frame or other buttons came between. Secondary clicks, and primary clicks
 * that gain ctrl only at release, pass unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"

namespace {

using platform::PointerButton;
using platform::PointerEvent;

// The position is the same for every event; no case checks it.
PointerEvent ev(PointerButton button, bool pressed, bool ctrl) { return PointerEvent{button, pressed, ctrl, ImVec2(5, 5)}; }

struct Seen {
    PointerButton button;
    bool pressed;
    bool ctrl;
};

struct HookCase {
    const char* name;
    // expected[f] is the list of events after the hook for frames[f]; the sizes must match, so a
    // hook that added or dropped events fails the size check.
    std::vector<std::vector<PointerEvent>> frames;  // events of consecutive frames
    std::vector<std::vector<Seen>> expected;
};

class RawInputHook : public testing::TestWithParam<HookCase> {};

TEST_P(RawInputHook, RewritesOnlyCtrlPrimaryClicks) {
    const HookCase& c = GetParam();
    // A fresh App per case, so the state left by a turned click comes only from earlier frames of
    // the same case.
    app::App app;
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        // A copy, because the hook edits the vector it is given.
        std::vector<PointerEvent> events = c.frames[f];
        app.raw_input_hook(events);
        ASSERT_EQ(events.size(), c.expected[f].size()) << "frame " << f;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].button, c.expected[f][i].button) << "frame " << f << " event " << i;
            EXPECT_EQ(events[i].pressed, c.expected[f][i].pressed) << "frame " << f << " event " << i;
            EXPECT_EQ(events[i].ctrl, c.expected[f][i].ctrl) << "frame " << f << " event " << i;
        }
    }
}

// Short aliases keep each case on a few lines of the table.
constexpr auto P = PointerButton::Primary;
constexpr auto S = PointerButton::Secondary;
constexpr auto M = PointerButton::Middle;

// The last argument names each instance after its case, so a failure reports, for example,
// ctrl_click_becomes_secondary.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawInputHook,
    testing::Values(
        HookCase{"plain_click_passes", {{ev(P, true, false), ev(P, false, false)}}, {{{P, true, false}, {P, false, false}}}},
        HookCase{"ctrl_click_becomes_secondary",
                 {{ev(P, true, true), ev(P, false, true)}},
                 {{{S, true, false}, {S, false, false}}}},
        HookCase{"release_after_ctrl_let_go_in_a_later_frame",
                 {{ev(P, true, true)}, {ev(P, false, false)}},
                 {{{S, true, false}}, {{S, false, false}}}},
        HookCase{"next_plain_click_is_primary_again",
                 {{ev(P, true, true), ev(P, false, false), ev(P, true, false), ev(P, false, false)}},
                 {{{S, true, false}, {S, false, false}, {P, true, false}, {P, false, false}}}},
        HookCase{"secondary_with_ctrl_passes_unchanged",
                 {{ev(S, true, true), ev(S, false, true)}},
                 {{{S, true, true}, {S, false, true}}}},
        HookCase{"other_buttons_do_not_end_a_turned_click",
                 {{ev(P, true, true), ev(M, true, false), ev(M, false, false)}, {ev(P, false, false)}},
                 {{{S, true, false}, {M, true, false}, {M, false, false}}, {{S, false, false}}}},
        HookCase{"ctrl_pressed_only_at_release_does_not_turn_it",
                 {{ev(P, true, false)}, {ev(P, false, true)}},
                 {{{P, true, false}}, {{P, false, true}}}}),
    [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

}  // namespace
