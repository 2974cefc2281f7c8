// The steps the states are built from, and the pointer the tool moves.

#include <chrono>
#include <cmath>
#include <optional>

#include <SDL.h>
#include <imgui_internal.h>

#include "session.h"
#include "platform/channel.h"
#include "support/drawn_text.h"
#include "ui/centre.h"
#include "ui/panels.h"

namespace shots {
namespace {

void push_pointer(Uint32 type, ImVec2 pos) {
    SDL_Event event{};
    event.type = type;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    const Uint32 id = window != nullptr ? SDL_GetWindowID(window) : 0;
    if (type == SDL_MOUSEMOTION) {
        event.motion.windowID = id;
        event.motion.x = static_cast<Sint32>(pos.x);
        event.motion.y = static_cast<Sint32>(pos.y);
    } else {
        event.button.windowID = id;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<Sint32>(pos.x);
        event.button.y = static_cast<Sint32>(pos.y);
    }
    SDL_PushEvent(&event);
}

ImVec2 pointer() {
    return ImGui::GetIO().MousePos;
}

}  // namespace

void Session::move_to(ImVec2 pos) {
    push_pointer(SDL_MOUSEMOTION, pos);
}

void Session::press() {
    push_pointer(SDL_MOUSEBUTTONDOWN, pointer());
}

void Session::release() {
    push_pointer(SDL_MOUSEBUTTONUP, pointer());
}

Step open_library(std::function<void(library::Library&)> adjust) {
    return Step{[adjust = std::move(adjust)](Session& s) {
                    // Through the library result step, as a loader's answer arrives.
                    library::Library library = s.media.library;
                    if (adjust) adjust(library);
                    auto [loader, result] = platform::channel<app::LibraryResult>();
                    (void)loader.send(std::move(library));
                    s.app.library_rx = std::move(result);
                },
                [](Session& s) { return s.app.library.has_value() && !s.app.library_rx; }};
}

Step load(std::size_t deck, std::size_t track) {
    return Step{[deck, track](Session& s) { s.app.load_into(deck, track, s.context, false); },
                [deck](Session& s) {
                    const app::Deck& d = s.app.decks[deck];
                    return !d.loading && (d.loaded.has_value() || d.error.has_value());
                }};
}

Step change(std::function<void(app::App&)> act) {
    return Step{[act = std::move(act)](Session& s) { act(s.app); }};
}

Step wait(double seconds) {
    return Step{[](Session&) {}, [seconds](Session& s) { return s.step_seconds >= seconds; }};
}

Step play(std::size_t deck) {
    return Step{[deck](Session& s) { s.app.play(deck); }, [deck](Session& s) { return s.app.deck_playing(deck); }};
}

Step drag_over_deck(std::size_t track, std::size_t deck) {
    return Step{[track](Session& s) {
                    // The press lands on the product name, where it holds nothing.
                    s.move_to(ImVec2(40, 20));
                    s.press();
                    s.drag = library::TrackDrag{track, s.app.library_generation};
                },
                [deck](Session& s) {
                    const ImGuiWindow* centre = ImGui::FindWindowByName(app::CENTRE_PANEL);
                    if (centre == nullptr || s.step_seconds < 0.1) return false;
                    const float inner = centre->ContentRegionRect.GetWidth();
                    const float column = app::deck_column_width(inner, ImGui::GetStyle().ItemSpacing.x);
                    const float left =
                        centre->ContentRegionRect.Min.x +
                        (deck == 0 ? 0 : column + app::MIXER_COLUMN_WIDTH + 2 * ImGui::GetStyle().ItemSpacing.x);
                    const ImVec2 target(left + column / 2, centre->ContentRegionRect.Min.y + 160);
                    s.move_to(target);
                    return std::abs(pointer().x - target.x) < 1 && std::abs(pointer().y - target.y) < 1;
                }};
}

std::vector<Step> click_text(const char* window, std::string text) {
    const auto at = [window, text]() -> std::optional<ImVec2> {
        const ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (w == nullptr || w->DrawList == nullptr) return std::nullopt;
        const auto texts = test_support::drawn_texts(*w->DrawList);
        const auto* found = test_support::find_text(texts, text);
        if (found == nullptr) return std::nullopt;
        return found->bounds.GetCenter();
    };
    return {Step{[](Session&) {},
                 [at](Session& s) {
                     const auto target = at();
                     if (!target) return false;
                     s.move_to(*target);
                     return std::abs(pointer().x - target->x) < 1 && std::abs(pointer().y - target->y) < 1;
                 }},
            Step{[](Session& s) { s.press(); }, [](Session& s) { return s.step_seconds >= 0.1; }},
            Step{[](Session& s) { s.release(); }, [](Session& s) { return s.step_seconds >= 0.2; }}};
}

Step play_list(std::string name, std::vector<std::size_t> items, float fade_secs) {
    return Step{[name, items, fade_secs](Session& s) {
                    s.app.fade_secs = fade_secs;
                    s.app.queue_start(name, items, std::nullopt, s.context);
                },
                [](Session& s) {
                    if (!s.app.queue) return false;
                    const std::size_t d = s.app.queue->deck;
                    const app::Deck& other = s.app.decks[1 - d];
                    return s.app.deck_playing(d) && other.loaded && !other.loading;
                }};
}

Step crossfade(double seconds, double into) {
    return Step{[seconds](Session& s) {
                    const app::Deck& deck = s.app.decks[s.app.queue->deck];
                    const auto& audio = *deck.loaded->audio;
                    const double pos = static_cast<double>(audio.frames) - seconds * audio.rate;
                    s.app.send(engine::Cmd::Seek{s.app.queue->deck, pos});
                },
                [into](Session& s) {
                    if (!s.app.queue || !s.app.queue->fade) return false;
                    return std::chrono::steady_clock::now() - s.app.queue->fade->start >=
                           std::chrono::duration<double>(into);
                }};
}

}  // namespace shots
