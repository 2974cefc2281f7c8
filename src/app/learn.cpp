// MIDI learn on the controls: choosing the learn target, the overlay that marks learnable, bound
// and waiting controls, each control's MIDI menu, and the Escape key with the two banners that
// guide the user. Main thread, inside a frame.

#include <string>
#include <type_traits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/midi_steps.h"
#include "platform/window/fonts.h"
#include "theme/palette.h"

namespace app {
namespace {

constexpr float MENU_TEXT_SIZE = 11;
constexpr ImU32 AMBER = LEARN_AMBER;
constexpr ImU32 AMBER_OUTLINE = theme::with_alpha(LEARN_AMBER, 115);
constexpr float MARK_ROUNDING = 3;
constexpr float OUTLINE_MARGIN = 1;  // learnable: outline 1 point outside the control
constexpr float OUTLINE_STROKE = 1;
constexpr float TARGET_MARGIN = 2;   // learn target: frame 2 points outside the control
constexpr float TARGET_STROKE = 2;
constexpr float DOT_INSET = 3;       // bound: dot centred this far in from the top right corner
constexpr float DOT_RADIUS = 3;
constexpr float BANNER_TOP = 70;
const ImVec2 BANNER_PADDING(14, 8);
constexpr float BANNER_BORDER = 1.5f;
constexpr float BANNER_ROUNDING = 3;

// Draws in the foreground of the current window's area, so that the marks show above the
// controls and above every panel, but not over a panel that scrolled the control out of view.
class Overlay {
public:
    explicit Overlay(const ImRect& control) : list_(*ImGui::GetForegroundDrawList()) {
        const ImGuiWindow& window = *ImGui::GetCurrentWindow();
        ImRect clip = window.ClipRect;
        clip.Expand(TARGET_MARGIN + TARGET_STROKE);
        clip.ClipWithFull(window.OuterRectClipped);
        visible_ = clip.Overlaps(control);
        if (visible_) list_.PushClipRect(clip.Min, clip.Max);
    }
    ~Overlay() {
        if (visible_) list_.PopClipRect();
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    [[nodiscard]] bool visible() const { return visible_; }
    ImDrawList& list() { return list_; }

private:
    ImDrawList& list_;
    bool visible_ = false;
};

// Neutralised: the control does not act on what the pointer did to it this frame.
void neutralise(theme::Response& response) {
    response.clicked = false;
    response.double_clicked = false;
    response.secondary_clicked = false;
    response.held = false;
    response.dragged = false;
    response.changed = false;
}

// Whether the pointer's secondary button went down over `rect`, read from the pointer itself.
bool secondary_press_over(const ImRect& rect) {
    return ImGui::IsMouseClicked(ImGuiMouseButton_Right) &&
           ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
}

std::string binding_text(const midi::Binding& binding) {
    return midi::describe(binding.kind, binding.channel, binding.number);
}

// A floating banner at the top centre of the display, above the panels.
void banner(const char* id, const std::string& text) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, BANNER_TOP), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, BANNER_PADDING);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, BANNER_BORDER);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, BANNER_ROUNDING);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::DARKER);
    ImGui::PushStyleColor(ImGuiCol_Border, AMBER);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::WHITE);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin(id, nullptr, flags)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::TextUnformatted(text.c_str());
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

bool escape_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

}  // namespace

theme::Response App::learn_select(theme::Response response, const midi::Action& action) {
    const bool target = midi.learn == action;
    if (!learn_mode && !target) return response;
    Overlay overlay(response.rect);
    const ImRect& r = response.rect;
    if (learn_mode) {
        const bool pressed = response.held && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        if (response.clicked || pressed || response.dragged || response.secondary_clicked) midi.learn = action;
        neutralise(response);
        if (overlay.visible()) {
            if (midi.learn != action) {
                overlay.list().AddRect(ImVec2(r.Min.x - OUTLINE_MARGIN, r.Min.y - OUTLINE_MARGIN),
                                       ImVec2(r.Max.x + OUTLINE_MARGIN, r.Max.y + OUTLINE_MARGIN), AMBER_OUTLINE,
                                       MARK_ROUNDING, ImDrawFlags_None, OUTLINE_STROKE);
            }
            if (midi.binding(action)) {
                overlay.list().AddCircleFilled(ImVec2(r.Max.x - DOT_INSET, r.Min.y + DOT_INSET), DOT_RADIUS, AMBER);
            }
        }
    }
    if (overlay.visible() && midi.learn == action) {
        overlay.list().AddRect(ImVec2(r.Min.x - TARGET_MARGIN, r.Min.y - TARGET_MARGIN),
                               ImVec2(r.Max.x + TARGET_MARGIN, r.Max.y + TARGET_MARGIN), AMBER, MARK_ROUNDING,
                               ImDrawFlags_None, TARGET_STROKE);
    }
    return response;
}

theme::Response App::learnable(theme::Response response, const midi::Action& action) {
    // A drag-only control's menu reads the pointer, so it opens in learn mode as well.
    const bool drag_menu = response.drag_only && secondary_press_over(response.rect);
    response = learn_select(response, action);

    // One menu per action in the window, named without building a text every frame. Equal
    // actions have equal bytes.
    static_assert(std::has_unique_object_representations_v<midi::Action>);
    const ImGuiID id = ImHashData(&action, sizeof action, ImGui::GetCurrentWindow()->IDStack.back());
    if (drag_menu || (!response.drag_only && response.secondary_clicked)) {
        ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    }
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return response;
    if (response.drag_only) {
        ImGui::SetNextWindowPos(ImVec2(response.rect.Min.x, response.rect.Max.y), ImGuiCond_Appearing);
    }
    if (ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoSavedSettings)) {
        midi_items(action);
        ImGui::EndPopup();
    }
    return response;
}

void App::midi_items(const midi::Action& action) {
    const auto bound = midi.binding(action);
    ImGui::PushFont(platform::font(platform::Family::Proportional, MENU_TEXT_SIZE));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::HOT);
    ImGui::TextUnformatted(fmt::format("MIDI · {}", midi::midi_label(action)).c_str());
    ImGui::PopStyleColor();
    if (bound) ImGui::TextUnformatted(binding_text(*bound).c_str());
    ImGui::PopFont();

    if (ImGui::Button(bound ? "Réapprendre au contrôleur" : "Apprendre au contrôleur MIDI")) {
        // Learn mode stays as it is: the next usable message binds the control all the same.
        midi.learn = action;
        ImGui::CloseCurrentPopup();
    }
    if (bound && ImGui::Button("Oublier la commande MIDI")) {
        midi.forget(action);
        ImGui::CloseCurrentPopup();
    }
}

std::vector<Banner> learn_banner_texts(const App& app) {
    std::vector<Banner> out;
    if (app.midi_window_open) return out;
    if (app.learn_mode && !app.midi.learn) {
        out.push_back({"bandeau learn",
                       "Mode LEARN : clique une commande (cernée d'ambre), puis bouge le bouton du contrôleur"
                       "  ·  LEARN ou Échap : sortir"});
    }
    if (app.midi.learn) {
        const std::string label = midi::midi_label(*app.midi.learn);
        out.push_back({"bandeau midi",
                       app.midi.port_names.empty()
                           ? fmt::format("Aucun contrôleur MIDI branché — « {} » attendra (Échap : annuler)", label)
                           : fmt::format("Bouge le bouton du contrôleur pour « {} »  ·  Échap : annuler", label)});
    }
    return out;
}

void learn_banners(App& app) {
    if (escape_pressed()) {
        // With learn mode on, Escape leaves it and drops the target; else it drops the target.
        app.learn_mode = false;
        app.midi.learn.reset();
        return;
    }
    for (const Banner& shown : learn_banner_texts(app)) banner(shown.id, shown.text);
}

}  // namespace app
