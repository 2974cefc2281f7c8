#pragma once
// Drives the sound window with the pointer in headless frames, as a user would: reads its texts,
// opens its combo boxes, chooses entries and clicks its buttons.

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/drawn_text.h"
#include "ui/sound_window.h"

namespace ui_test {

using Texts = std::vector<std::string>;

inline Texts squeezed_all(std::initializer_list<std::string_view> texts) {
    Texts out;
    for (const auto t : texts) out.push_back(test_support::squeezed(t));
    return out;
}

class SoundWindowDriver {
public:
    // `frame` runs one whole toolkit frame that draws the sound window.
    explicit SoundWindowDriver(std::function<void()> frame) : frame_(std::move(frame)) {}

    void frame() { frame_(); }

    // Moves the pointer to `at`, presses and releases there, and lets the result show.
    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        frame();
    }

    void hover(ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        frame();
        frame();
    }

    // The toolkit window shown in the last frame whose name starts with `prefix`.
    static const ImGuiWindow* window_named(std::string_view prefix) {
        for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (window->Active && std::string_view(window->Name).starts_with(prefix)) return window;
        }
        return nullptr;
    }

    // The texts of the sound window, or of another window whose name starts with `prefix`.
    static std::vector<test_support::DrawnText> texts(std::string_view prefix = app::SOUND_WINDOW) {
        const ImGuiWindow* window = window_named(prefix);
        if (window == nullptr) return {};
        return test_support::drawn_texts(*window->DrawList);
    }

    // The `nth` text equal to `text` (blanks left out) in that window.
    static std::optional<test_support::DrawnText> find(std::string_view text, std::string_view prefix = app::SOUND_WINDOW,
                                                       int nth = 0) {
        for (const auto& t : texts(prefix)) {
            if (t.text == test_support::squeezed(text) && nth-- == 0) return t;
        }
        return std::nullopt;
    }

    // The texts of an open list (a combo box's, a tooltip's).
    static Texts lines(std::string_view prefix) {
        Texts out;
        for (const auto& t : texts(prefix)) out.push_back(t.text);
        return out;
    }

    // Opens the `nth` combo box showing `current` and returns its entries; the list stays open.
    Texts entries(std::string_view current, int nth = 0) {
        const auto box = find(current, app::SOUND_WINDOW, nth);
        if (!box) {
            ADD_FAILURE() << "no combo box showing " << current;
            return {};
        }
        click(box->bounds.GetCenter());
        return lines("##Combo_");
    }

    // Chooses `entry` in the `nth` combo box showing `current`.
    void choose(std::string_view current, std::string_view entry, int nth = 0) {
        entries(current, nth);
        const auto item = find(entry, "##Combo_");
        ASSERT_TRUE(item) << "no entry " << entry;
        click(item->bounds.GetCenter());
    }

    void click_button(std::string_view text) {
        const auto button = find(text);
        ASSERT_TRUE(button) << "no button " << text;
        click(button->bounds.GetCenter());
    }

    // Closes an open list with a click on the window's empty bottom-right corner.
    void close_lists() {
        if (const ImGuiWindow* window = window_named(app::SOUND_WINDOW)) {
            click(ImVec2(window->Pos.x + window->Size.x - 4, window->Pos.y + window->Size.y - 4));
        }
    }

    // Clicks the window's close button.
    void close_window() {
        const ImGuiWindow* window = window_named(app::SOUND_WINDOW);
        ASSERT_NE(window, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float size = ImGui::GetFontSize();
        const ImRect title = window->TitleBarRect();
        click(ImVec2(title.Max.x - style.FramePadding.x - size / 2, title.Min.y + style.FramePadding.y + size / 2));
    }

private:
    std::function<void()> frame_;
};

}  // namespace ui_test
