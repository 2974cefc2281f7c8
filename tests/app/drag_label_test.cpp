/*
 * Checks the label the app draws beside the pointer while a library track is dragged. A helper
 * window offers a button that becomes a drag source carrying a library::TrackDrag of an index and
 * a generation. The test drives frames through app_test::Frames, pressing and moving the mouse
 * until ImGui reports a payload. It then finds the label from the bounds of accent-coloured
 * vertices on the foreground draw list. A label is expected only when the app holds a library of
 * the drag's generation with a track at the dragged index.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/drag_label.h"
#include "app_fixture.h"
#include "library/track_drag.h"
#include "theme/palette.h"

namespace {

// A window whose button starts a drag of track `index` once the pointer drags it.
void drag_source(std::size_t index, std::uint64_t generation) {
    // The window sits at 700,300 so that the starting pointer position 720,315 falls on the
    // button, even after window padding.
    ImGui::SetNextWindowPos(ImVec2(700, 300));
    ImGui::SetNextWindowSize(ImVec2(140, 60));
    ImGui::Begin("source", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Button("piste", ImVec2(100, 30));
    // With no preview tooltip, ImGui opens no drag window of its own, so anything found on the
    // foreground layer is the app's.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        const library::TrackDrag drag{index, generation};
        // The struct's bytes are copied under the app's payload type; this runs each frame the
        // source stays active.
        ImGui::SetDragDropPayload(app::TRACK_DRAG_PAYLOAD, &drag, sizeof drag);
        ImGui::EndDragDropSource();
    }
    ImGui::End();
}

// Bounds of the vertices of `colour` on the foreground layer of the last frame.
ImRect foreground(ImU32 colour) {
    // The rect starts inverted, with Min above Max. If no vertex matches, it stays inverted, and
    // the test reads Min.x > Max.x as "nothing drawn".
    ImRect out(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
        // The packed colour must match exactly, so vertices blended to another colour are not
        // counted.
        if (v.col == colour) out.Add(v.pos);
    }
    return out;
}

struct LabelCase {
    const char* name;
    bool library;
    std::size_t index;
    std::uint64_t generation;  // of the drag; the app's library is generation 3
    // Whether the case expects a label at all.
    bool drawn;
};

class DragLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(DragLabel, FollowsThePointerWhileALibraryTrackIsDragged) {
    const auto& c = GetParam();
    app_test::Frames frames;
    app::App app;
    // Generation 3 matches the drag in the cases that expect a label; the earlier-library case
    // drags generation 2.
    app.library_generation = 3;
    if (c.library) {
        app.library.emplace();
        app.library->tracks.resize(2);
        app.library->tracks[1].title = "Nuit blanche";
    }
    ImGuiIO& io = ImGui::GetIO();
    const auto source = [&] { drag_source(c.index, c.generation); };
    io.MousePos = ImVec2(720, 315);
    // Three still frames let ImGui register the hover on the button before the press.
    for (int i = 0; i < 3; ++i) frames.frame(app, false, false, source);
    io.MouseDown[0] = true;
    frames.frame(app, false, false, source);
    // While the button is held, the pointer moves 20, then 60, then 100 px from the press, which
    // takes it past ImGui's drag threshold so the source begins.
    for (float x : {740.0f, 780.0f, 820.0f}) {
        io.MousePos = ImVec2(x, 330);
        frames.frame(app, false, false, source);
    }
    ASSERT_NE(ImGui::GetDragDropPayload(), nullptr) << "the drag did not start";

    const ImRect label = foreground(theme::ACCENT);
    if (!c.drawn) {
        EXPECT_GT(label.Min.x, label.Max.x) << "no label";
        return;
    }
    ASSERT_LE(label.Min.x, label.Max.x) << "no label drawn";
    // The last pointer position is 820,330, so the label's top-left is expected at 834,336, within
    // a pixel.
    EXPECT_NEAR(label.Min.x, 820 + 14, 1.0);
    EXPECT_NEAR(label.Min.y, 330 + 6, 1.0);
    EXPECT_GT(label.GetWidth(), 100) << "the title is in the label";
    EXPECT_NEAR(label.GetHeight(), 13 + 10, 3.0);
    // The title's glyphs are drawn in white and must span more than 80 px.
    EXPECT_GT(foreground(theme::WHITE).GetWidth(), 80) << "white text";
}

// Only the first case draws a label. The others have no library, an index of 5 with only two
// tracks, or a drag of generation 2 against the app's 3.
INSTANTIATE_TEST_SUITE_P(Cases, DragLabel,
                         testing::Values(LabelCase{"with_library", true, 1, 3, true},
                                         LabelCase{"no_library", false, 1, 3, false},
                                         LabelCase{"track_gone_from_a_new_library", true, 5, 3, false},
                                         LabelCase{"drag_from_an_earlier_library", true, 1, 2, false}),
                         [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

}  // namespace
