#include "ui/queue_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/fade_combo.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "theme/palette.h"
#include "ui/panel_rig.h"

namespace {

using app_test::only;
using app_test::set_playing;
using app_test::set_position;
using engine::Cmd;
using ui_test::EDGE_EXACT;

constexpr float WIDTH = 360;
constexpr float INSET = 1 + app::QUEUE_MARGIN;  // stroke, then margin

// The queue bar drawn in a browser-wide region, over a library of four local tracks shown as the
// playlist "Soirée".
class QueueBar : public testing_support::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        rig.app.settings = config::Settings::open(settings_file());
        rig.with_engine();
        rig.with_evening_library();
        rig.draw(WIDTH, [this] { rig.app.queue_bar(rig.context); });
    }

    // A list of the four tracks at item `pos`, playing on `deck` from `seconds` in.
    void running(std::size_t pos, std::size_t deck, double seconds = 1) {
        rig.app.queue = app::Queue{"Soirée", {0, 1, 2, 3}, std::nullopt, pos, deck, false, std::nullopt};
        rig.app.decks[deck].track = pos;
        rig.app.decks[deck].loaded = app_test::track(120, 0, 12);
        rig.app.decks[deck].title = rig.app.library->tracks[pos].title;
        set_position(rig.engine(), deck, seconds * 44100);
        set_playing(rig.engine(), deck, true);
    }

    // Centre of button `k` (previous, play/pause, next, stop) of the running bar, on the row of
    // the fade choice.
    ImVec2 button(int k) const {
        const float left = rig.origin().x + INSET;
        const float y = rig.text(app::fade_text(rig.app.fade_secs)).bounds.GetCenter().y;
        return ImVec2(left + static_cast<float>(k) * (app::QUEUE_BUTTON_WIDTH + ImGui::GetStyle().ItemSpacing.x) +
                          app::QUEUE_BUTTON_WIDTH / 2,
                      y);
    }

    // Whether the running bar's play/pause button is lit.
    bool play_lit() const {
        const ImVec2 c = button(1);
        const float half = app::QUEUE_BUTTON_WIDTH / 2 + 2;
        return rig.ui.bounds(theme::ACCENT, ImRect(c.x - half, c.y - 16, c.x + half, c.y + 16)).GetWidth() > 0;
    }

    // The edges of what is painted in `colour` in the bar's first 40 points, left of the fade choice
    // `fade`.
    ImRect left_of(const test_support::DrawnText& fade, ImU32 colour) const {
        const ImVec2 o = rig.origin();
        return rig.ui.edges(colour, ImRect(o.x - 1, o.y - 1, fade.bounds.Min.x - 14, o.y + 40));
    }

    // The edges of the fade choice's frame, whose text is `fade`.
    ImRect fade_frame(const test_support::DrawnText& fade) const {
        const ImVec2 o = rig.origin();
        return rig.ui.edges(theme::PANEL, ImRect(fade.bounds.Min.x - 14, o.y - 1, o.x + 2000, o.y + 200));
    }

    // The list button left of the fade choice `fade`, checked at the bar's origin, as wide as a bar
    // `width` wide less the fade choice's room, LIST_BUTTON_HEIGHT high.
    // Return: its edges.
    ImRect expect_list_button(const test_support::DrawnText& fade, float width) const {
        const ImRect button = left_of(fade, theme::PANEL);
        EXPECT_NEAR(button.Min.x, rig.origin().x, EDGE_EXACT);
        EXPECT_NEAR(button.Min.y, rig.origin().y, EDGE_EXACT);
        EXPECT_NEAR(button.GetWidth(), width - app::LIST_BUTTON_ROOM - ImGui::GetStyle().ItemSpacing.x, EDGE_EXACT);
        EXPECT_NEAR(button.GetHeight(), app::LIST_BUTTON_HEIGHT, EDGE_EXACT);
        return button;
    }

    ui_test::PanelRig rig;
};

TEST_F(QueueBar, WithoutAListOneButtonPlaysTheShownListFromTheSelection) {
    rig.app.selected_track = 2;
    rig.frame();
    const auto text = rig.text("Lire la liste · 4");
    EXPECT_FALSE(rig.shows("LECTURE SIMPLE"));
    // The button: W − 110 − spacing wide, 26 high, unlit; the fade choice to its right.
    const auto fade = rig.text("Enchaîné");
    EXPECT_NEAR(fade.bounds.GetCenter().y, text.bounds.GetCenter().y, 1) << "the fade choice beside it";
    const ImRect button = expect_list_button(fade, WIDTH);
    EXPECT_LT(rig.ui.bounds(theme::ACCENT, ui_test::grown(button)).GetWidth(), 0) << "never lit";
    // The fade choice's frame on whole pixels (a frame half a pixel off is blurred), centred on the
    // button to the nearest pixel.
    const ImRect choice = fade_frame(fade);
    EXPECT_NEAR(choice.Min.y, std::round(choice.Min.y), EDGE_EXACT) << "on a whole pixel";
    EXPECT_NEAR(choice.Max.y, std::round(choice.Max.y), EDGE_EXACT) << "on a whole pixel";
    EXPECT_LE(std::fabs(choice.GetCenter().y - button.GetCenter().y), 0.5f);

    rig.click(text.bounds.GetCenter());
    ASSERT_TRUE(rig.app.queue);
    EXPECT_EQ(rig.app.queue->name, "Soirée");
    EXPECT_EQ(rig.app.queue->items, rig.app.filtered);
    EXPECT_EQ(rig.app.queue->pos, 2u) << "from the selected track";
    EXPECT_EQ(rig.app.decks[0].track, 2u) << "loading on deck A";
    EXPECT_TRUE(rig.app.decks[0].autoplay);
}

TEST_F(QueueBar, TheButtonAndTheFadeChoiceLandOnWholePixelsAtAnyWidth) {
    // The toolkit smooths each edge with a fringe whose width it computes from the edge's length
    // with the processor's approximate reciprocal square root: at these widths the fringe's inner
    // vertices fall a hair inside the half pixel here, elsewhere at others.
    for (const float width : {361.0f, 576.0f, 624.0f, 1001.0f}) {
        SCOPED_TRACE(width);
        rig.draw(width, [this] { rig.app.queue_bar(rig.context); });
        rig.frame();
        const auto fade = rig.text("Enchaîné");
        const ImRect button = expect_list_button(fade, width);
        const ImRect choice = fade_frame(fade);
        EXPECT_NEAR(choice.Min.x, button.Max.x + ImGui::GetStyle().ItemSpacing.x, EDGE_EXACT);
        EXPECT_NEAR(choice.Min.y, std::round(choice.Min.y), EDGE_EXACT);
    }
}

TEST_F(QueueBar, ItsEdgesReadTheSameHoweverWideTheProcessorSmoothsThem) {
    // The fringe's width comes from the processor's approximate reciprocal square root, whose last
    // bits differ between processor makers: a fringe a ten-thousandth narrower or wider (as one
    // maker's rounding or another's makes it) leaves every edge where it was.
    for (const float scale : {1.0f, 0.9999f, 1.0001f}) {
        SCOPED_TRACE(scale);
        rig.draw(WIDTH, [this, scale] {
            ImGui::GetWindowDrawList()->_FringeScale = scale;
            rig.app.queue_bar(rig.context);
        });
        rig.frame();
        const auto fade = rig.text("Enchaîné");
        const ImRect button = expect_list_button(fade, WIDTH);
        const ImRect choice = fade_frame(fade);
        EXPECT_NEAR(choice.Min.x, button.Max.x + ImGui::GetStyle().ItemSpacing.x, EDGE_EXACT);
    }
}

TEST_F(QueueBar, ANarrowPanelKeepsTheButtonUsable) {
    rig.draw(150, [this] { rig.app.queue_bar(rig.context); });
    rig.frame();
    EXPECT_NEAR(left_of(rig.text("Enchaîné"), theme::PANEL).GetWidth(), app::LIST_BUTTON_MIN_WIDTH, EDGE_EXACT);
}

TEST_F(QueueBar, AListRunsInAFramedBoxWithItsNameAndTheCurrentTrack) {
    running(1, 0);
    rig.frame();
    const ImRect box = rig.ui.edges(theme::DARKER);
    EXPECT_NEAR(box.Min.x, rig.origin().x, EDGE_EXACT);
    EXPECT_NEAR(box.Min.y, rig.origin().y, EDGE_EXACT);
    EXPECT_NEAR(box.GetWidth(), WIDTH, EDGE_EXACT);
    EXPECT_NEAR(box.Max.y, std::round(box.Max.y), EDGE_EXACT) << "on a whole pixel";
    // The stroke around it covers the box's outermost pixels: a 1-point line centred half a point
    // inside the box's edge, which the toolkit draws as a band whose vertices lie 1.5 points either
    // side of its middle.
    const ImRect stroke = rig.ui.bounds(theme::ACCENT, ui_test::grown(box, 2));
    EXPECT_NEAR(stroke.Min.x, box.Min.x - 1, EDGE_EXACT) << "the stroke around it";
    EXPECT_NEAR(stroke.Min.y, box.Min.y - 1, EDGE_EXACT);
    EXPECT_NEAR(stroke.Max.x, box.Max.x + 1, EDGE_EXACT);
    EXPECT_NEAR(stroke.Max.y, box.Max.y + 1, EDGE_EXACT);

    const auto title = rig.text("LECTURE SIMPLE");
    const auto name = rig.text("Soirée");
    const auto current = rig.text("2 / 4 · Midi");
    EXPECT_NEAR(title.bounds.Min.x, box.Min.x + INSET, 1);
    EXPECT_NEAR(title.bounds.Min.y, box.Min.y + INSET, 3);
    EXPECT_NEAR(name.bounds.GetCenter().y, title.bounds.GetCenter().y, 3) << "beside the title";
    EXPECT_EQ(name.colour, theme::WEAK);
    EXPECT_EQ(current.colour, theme::TEXT);
    EXPECT_GT(current.bounds.Min.y, title.bounds.Max.y);
    const auto fade = rig.text("Enchaîné");
    EXPECT_GT(fade.bounds.Min.y, current.bounds.Max.y) << "the buttons' row under the current track";
    EXPECT_NEAR(fade.bounds.GetCenter().y, rig.ui.bounds(theme::ACCENT, ImRect(box.Min.x + 3, box.Min.y + 3, box.Max.x - 3, box.Max.y - 3)).GetCenter().y, 1)
        << "centred on the lit play/pause button";
    EXPECT_LT(fade.bounds.Max.y, box.Max.y - INSET + 1) << "inside the box";
    EXPECT_LT(fade.bounds.Min.x, box.Max.x);
    EXPECT_GT(box.Max.y - fade.bounds.Max.y, app::QUEUE_MARGIN) << "the bottom margin";
    const ImRect choice = fade_frame(fade);
    EXPECT_NEAR(choice.Min.y, std::round(choice.Min.y), EDGE_EXACT) << "the fade choice on a whole pixel";
    EXPECT_NEAR(choice.Max.y, std::round(choice.Max.y), EDGE_EXACT);
    // The play/pause button is lit while the list's deck plays.
    EXPECT_TRUE(play_lit());
    set_playing(rig.engine(), 0, false);
    rig.frame();
    EXPECT_FALSE(play_lit());
}

// While the list's track loads, the engine still holds the previous track, stopped: the button
// shows the start the list asked for as play already, as the deck's own button does; a click takes
// it back and pauses the list, another asks for it again, and nothing goes to the engine.
TEST_F(QueueBar, ThePlayButtonShowsAStartPendingWhileTheListsTrackLoads) {
    running(1, 0);
    set_playing(rig.engine(), 0, false);
    rig.app.decks[0].loading = true;
    rig.app.decks[0].autoplay = true;
    rig.frame();
    EXPECT_TRUE(play_lit()) << "the list's track starts when it lands";
    rig.sent();
    for (const bool pending : {false, true, false}) {
        rig.click(button(1));
        EXPECT_TRUE(only<Cmd::Play>(rig.sent()).empty()) << "the engine still holds the previous track";
        EXPECT_EQ(rig.app.decks[0].autoplay, pending);
        EXPECT_EQ(rig.app.queue->paused, !pending);
        rig.ui.move(ImVec2(2000, 2000));
        rig.frame();
        EXPECT_EQ(play_lit(), pending);
    }
}

TEST_F(QueueBar, ALongTitleIsCutInsideTheBox) {
    running(0, 1);
    rig.app.decks[1].title = std::string(200, 'x');
    rig.frame();
    const auto texts = rig.texts();
    const auto cut = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text.starts_with("1/4·x"); });
    ASSERT_NE(cut, texts.end());
    EXPECT_LE(cut->bounds.Max.x, rig.origin().x + WIDTH - INSET + 0.5f);
}

struct ButtonCase {
    const char* name;
    int button;     // previous, play/pause, next, stop
    std::size_t pos;
    double seconds; // into the current track
    // What the click did to the list (absent: it ended) and the plays and stops it sent: previous
    // and next stop the other deck, and the forced load stops the list's deck before it lands.
    std::optional<std::size_t> pos_after;
    std::vector<Cmd::Play> sent;
};

class QueueBarButtons : public QueueBar, public testing::WithParamInterface<ButtonCase> {};

TEST_P(QueueBarButtons, ActOnTheRunningList) {
    const auto& c = GetParam();
    running(c.pos, 1, c.seconds);
    rig.frame();
    rig.sent();
    rig.click(button(c.button));
    ASSERT_EQ(rig.app.queue.has_value(), c.pos_after.has_value());
    if (c.pos_after) {
        EXPECT_EQ(rig.app.queue->pos, *c.pos_after);
    }
    const auto sent = app_test::only<Cmd::Play>(rig.sent());
    ASSERT_EQ(sent.size(), c.sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].deck, c.sent[i].deck) << i;
        EXPECT_EQ(sent[i].playing, c.sent[i].playing) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueBarButtons,
    testing::Values(ButtonCase{"PreviousEarly", 0, 2, 1.0, 1, {Cmd::Play{0, false}, Cmd::Play{1, false}}},
                    ButtonCase{"PreviousLate", 0, 2, 5.0, 2, {Cmd::Play{0, false}, Cmd::Play{1, false}}},
                    ButtonCase{"Pause", 1, 2, 1.0, 2, {Cmd::Play{1, false}}},
                    ButtonCase{"Next", 2, 2, 1.0, 3, {Cmd::Play{0, false}, Cmd::Play{1, false}}},
                    ButtonCase{"NextOnTheLast", 2, 3, 1.0, 3, {}},
                    ButtonCase{"Stop", 3, 1, 1.0, std::nullopt, {Cmd::Play{0, false}, Cmd::Play{1, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueBar, AChangedFadeIsKeptOnceInTheSettings) {
    rig.frame();
    // Open the fade choice and take its second entry, "Fondu 3 s".
    rig.click(rig.text("Enchaîné").bounds.GetCenter());
    rig.frame();
    const auto entry = [&] {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (!window->Active || (window->Flags & ImGuiWindowFlags_Popup) == 0) continue;
            const auto texts = test_support::drawn_texts(*window->DrawList);
            const auto* found = test_support::find_text(texts, "Fondu 3 s");
            if (found) return std::optional(found->bounds.GetCenter());
        }
        return std::optional<ImVec2>();
    }();
    ASSERT_TRUE(entry);
    rig.click(*entry);
    EXPECT_EQ(rig.app.fade_secs, 3);
    rig.app.settings.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "fondu=3");
    write_bytes(settings_file(), "marque=1");
    rig.frame();
    rig.frame();
    rig.app.settings.wait_idle();
    EXPECT_EQ(read_bytes(settings_file()), "marque=1") << "written once, not every frame";
    EXPECT_TRUE(rig.shows("Fondu 3 s"));
}

}  // namespace
