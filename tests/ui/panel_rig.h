#pragma once
// Test rig for the panels: an App whose engine sends its commands to the test, one panel drawn
// headless in a region of a given width, the pointer driven over it, and the texts it drew read back.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"
#include "support/drawn_text.h"
#include "theme/headless_ui.h"
#include "ui/layout.h"

namespace ui_test {

using test::EDGE_EXACT;

// `r` grown by `by` on every side: vertex bounds test "inside" strictly at the far edges.
inline ImRect grown(ImRect r, float by = 0.5f) {
    r.Expand(by);
    return r;
}

class PanelRig {
public:
    PanelRig() { ImGui::GetIO().DisplaySize = ImVec2(1600, 940); }

    // The App's engine is the spy's from now on: the published deck state is set on `engine()`.
    void with_engine() { app.engine = std::move(spy.engine); }
    engine::Engine& engine() { return app.engine ? *app.engine : spy.engine; }

    // A library of four local tracks ("Aube", "Midi", "Crépuscule", "Minuit") in the playlist
    // "Soirée", all of them shown.
    void with_evening_library() {
        app.library.emplace();
        for (const char* title : {"Aube", "Midi", "Crépuscule", "Minuit"}) {
            library::Track t;
            t.title = title;
            t.path = std::string("/musique/") + title + ".flac";
            app.library->tracks.push_back(std::move(t));
        }
        app.library->playlists = {library::Playlist{"Soirée", {0, 1, 2, 3}}};
        app.filtered = {0, 1, 2, 3};
    }

    // What `frame` draws: `draw` in a region `width` wide at the window's content origin.
    void draw(float width, std::function<void()> draw) {
        width_ = width;
        draw_ = std::move(draw);
    }

    void frame() {
        ui.frame([&] {
            origin_ = ImGui::GetCursorScreenPos();
            ui::Region region(width_);
            draw_();
        });
    }

    // Where the region starts.
    ImVec2 origin() const { return origin_; }

    // A primary (or secondary) click at `at`: the pointer moves there, presses and releases.
    void click(ImVec2 at, int button = 0) {
        ui.click(at, [&] { frame(); }, button);
    }

    // Two clicks in quick succession at `at`.
    void double_click(ImVec2 at) {
        ui.move(at);
        frame();
        for (int i = 0; i < 2; ++i) {
            ui.press();
            frame();
            ui.release();
            frame();
        }
    }

    void drag(ImVec2 from, ImVec2 to) { ui.drag(from, to, [&] { frame(); }); }

    std::vector<test_support::DrawnText> texts() const { return test_support::drawn_texts(ui.list()); }

    // The drawn text equal to `text`, the `nth` one from the top left; fails the test when absent.
    test_support::DrawnText text(std::string_view text, int nth = 0) const {
        int seen = 0;
        for (const auto& t : texts()) {
            if (t.text == test_support::squeezed(text) && seen++ == nth) return t;
        }
        ADD_FAILURE() << "no text \"" << text << "\" (#" << nth << ")";
        return {};
    }

    bool shows(std::string_view text) const { return find(text).has_value(); }

    // The first drawn text equal to `text`, if any.
    std::optional<test_support::DrawnText> find(std::string_view text) const {
        const auto all = texts();
        const auto* found = test_support::find_text(all, text);
        if (found == nullptr) return std::nullopt;
        return *found;
    }

    // The tooltip shown in the last frame, blanks left out; empty when none was shown.
    std::string tooltip() const {
        const ImGuiWindow* window = ImGui::FindWindowByName("##Tooltip_00");
        if (window == nullptr || !window->Active) return {};
        std::string out;
        for (const auto& t : test_support::drawn_texts(*window->DrawList)) out += t.text;
        return out;
    }

    // Every command sent since the last call.
    std::vector<engine::Cmd> sent() { return app_test::drain(spy.sent); }

    test::HeadlessUi ui;
    app::App app;
    app_test::SpyEngine spy = app_test::spy_engine();
    platform::Context context{std::make_unique<platform::MemoryTextures>()};

private:
    float width_ = 400;
    std::function<void()> draw_ = [] {};
    ImVec2 origin_;
};

}  // namespace ui_test
