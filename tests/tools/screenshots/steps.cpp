// The steps the states are built from, and the pointer the tool moves.

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include <SDL.h>
#include <imgui_internal.h>

#include "session.h"
#include "platform/channels/channel.h"
#include "support/drawn_text.h"
#include "ui/centre.h"
#include "ui/panels.h"

namespace shots {
namespace {

// Builds an SDL mouse event and queues it with SDL_PushEvent, so the app meets it on its next
// event poll as it would the real pointer. The window id comes from the current GL window, or 0
// when there is none. SDL_MOUSEMOTION fills the motion fields; any other type fills the button
// fields, as pressed only for SDL_MOUSEBUTTONDOWN and as a single click.
void push_pointer(Uint32 type, ImVec2 pos, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event event{};
    event.type = type;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    const Uint32 id = window != nullptr ? SDL_GetWindowID(window) : 0;
    if (type == SDL_MOUSEMOTION) {
        event.motion.windowID = id;
        // The cast cuts toward zero, so a target at x 160.5 is sent as 160; `at` allows for that
        // half point.
        event.motion.x = static_cast<Sint32>(pos.x);
        event.motion.y = static_cast<Sint32>(pos.y);
    } else {
        event.button.windowID = id;
        event.button.button = button;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<Sint32>(pos.x);
        event.button.y = static_cast<Sint32>(pos.y);
    }
    SDL_PushEvent(&event);
}

// ImGui's idea of the pointer, which only catches up with a pushed event once a frame has handled
// it.
ImVec2 pointer() {
    return ImGui::GetIO().MousePos;
}

// The left edge of deck `deck`'s column and the top of the centre's content; absent before the
// centre is laid out.
std::optional<ImVec2> deck_column_origin(std::size_t deck, float* column_width = nullptr) {
    const ImGuiWindow* centre = ImGui::FindWindowByName(app::CENTRE_PANEL);
    if (centre == nullptr) return std::nullopt;
    const float inner = centre->ContentRegionRect.GetWidth();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float column = app::deck_column_width(inner, spacing);
    if (column_width) *column_width = column;
    // Deck 0 starts at the content's left edge; any other deck starts past one deck column, the
    // mixer column and two spacings. With a column of 369, a mixer of 220 and a spacing of 6 that
    // is 369 + 220 + 12 = 601 points to the right.
    const float left =
        centre->ContentRegionRect.Min.x + (deck == 0 ? 0 : column + app::MIXER_COLUMN_WIDTH + 2 * spacing);
    return ImVec2(left, centre->ContentRegionRect.Min.y);
}

// Less than one point off on both axes, which absorbs the cut to whole pixels in push_pointer.
bool at(ImVec2 target) {
    return std::abs(pointer().x - target.x) < 1 && std::abs(pointer().y - target.y) < 1;
}

}  // namespace

// Only queues the motion, so steps keep checking `at` until the app has read it instead of
// assuming the pointer moved.
void Session::move_to(ImVec2 pos) {
    push_pointer(SDL_MOUSEMOTION, pos);
}

// Presses at ImGui's current pointer, not at the last move_to target, so a step moves first and
// waits for `at` before pressing.
void Session::press() {
    push_pointer(SDL_MOUSEBUTTONDOWN, pointer());
}

void Session::release() {
    push_pointer(SDL_MOUSEBUTTONUP, pointer());
}

void Session::press_secondary() {
    push_pointer(SDL_MOUSEBUTTONDOWN, pointer(), SDL_BUTTON_RIGHT);
}

void Session::release_secondary() {
    push_pointer(SDL_MOUSEBUTTONUP, pointer(), SDL_BUTTON_RIGHT);
}

// The session's library is copied, passed to `adjust` when given, and sent through a fresh channel
// whose receiving end becomes app.library_rx, so the app takes it up as it would a loader's
// answer. The check holds once the app has a library and no receiver left.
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

// The check also ends on a failed load: it waits only for loading to stop with either a track or
// an error on the deck.
Step load(std::size_t deck, std::size_t track) {
    return Step{[deck, track](Session& s) { s.app.load_into(deck, track, s.context, false); },
                [deck](Session& s) {
                    const app::Deck& d = s.app.decks[deck];
                    return !d.loading && (d.loaded.has_value() || d.error.has_value());
                }};
}

// Only acts on the app, with no check given.
Step change(std::function<void(app::App&)> act) {
    return Step{[act = std::move(act)](Session& s) { act(s.app); }};
}

// Does nothing and holds until the session's step_seconds reaches `seconds`.
Step wait(double seconds) {
    return Step{[](Session&) {}, [seconds](Session& s) { return s.step_seconds >= seconds; }};
}

// Holds until the engine side reports the deck playing, not merely until the command is sent.
Step play(std::size_t deck) {
    return Step{[deck](Session& s) { s.app.play(deck); }, [deck](Session& s) { return s.app.deck_playing(deck); }};
}

// The press is made at (40, 20) and the track drag set with the current library generation; the
// check then waits at least 0.1 s and for the centre's layout, moves to the column's middle 160
// points below its top, and repeats the move until the pointer arrives there.
Step drag_over_deck(std::size_t track, std::size_t deck) {
    return Step{[track](Session& s) {
                    // The press lands on the product name, where it holds nothing.
                    s.move_to(ImVec2(40, 20));
                    s.press();
                    s.drag = library::TrackDrag{track, s.app.library_generation};
                },
                [deck](Session& s) {
                    float column = 0;
                    const auto origin = deck_column_origin(deck, &column);
                    if (!origin || s.step_seconds < 0.1) return false;
                    const ImVec2 target(origin->x + column / 2, origin->y + 160);
                    s.move_to(target);
                    return at(target);
                }};
}

// The phase is shared by both lambdas through one heap int, so the check's progress survives
// between calls and the action's reset to 0 starts any run over. Each call of the check advances
// at most one phase, so the press and the release arrive in different calls; the step ends more
// than 0.3 s in, after the release.
Step secondary_click_cover(std::size_t deck) {
    // 0: moving there; 1: pressed; 2: released.
    auto phase = std::make_shared<int>(0);
    return Step{[phase](Session&) { *phase = 0; },
                [deck, phase](Session& s) {
                    const auto origin = deck_column_origin(deck);
                    if (!origin || s.step_seconds < 0.1) return false;
                    // 30 points in from the column's corner, a point taken as lying on the deck's
                    // cover.
                    const ImVec2 target(origin->x + 30, origin->y + 30);
                    if (*phase == 0) {
                        s.move_to(target);
                        if (!at(target)) return false;
                        s.press_secondary();
                        *phase = 1;
                        return false;
                    }
                    if (*phase == 1) {
                        s.release_secondary();
                        *phase = 2;
                        return false;
                    }
                    return s.step_seconds > 0.3;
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
                     // The local `at` hides the namespace's `at`, so its test is spelled out here.
                     return std::abs(pointer().x - target->x) < 1 && std::abs(pointer().y - target->y) < 1;
                 }},
            Step{[](Session& s) { s.press(); }, [](Session& s) { return s.step_seconds >= 0.1; }},
            Step{[](Session& s) { s.release(); }, [](Session& s) { return s.step_seconds >= 0.2; }}};
}

// fade_secs is set before queue_start, so the queue starts with it. The check needs a queue whose
// deck plays and the other deck (1 − d, so decks 0 and 1 only) loaded and no longer loading.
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

// Needs a queue with a loaded track on its deck when it runs. It seeks to `seconds` before the
// end: 60 s at 44100 Hz with 5 s gives 2,646,000 − 220,500 = 2,425,500 frames. The check waits
// until the queue's fade has run `into` seconds of steady clock time.
Step crossfade(double seconds, double into) {
    return Step{[seconds](Session& s) {
                    const app::Deck& deck = s.app.decks[s.app.queue->deck];
                    const auto& audio = *deck.loaded->audio;
                    const double pos = static_cast<double>(audio.frames) - seconds * audio.rate;
                    s.app.send(engine::Cmd::Seek{s.app.queue->deck, pos});
                },
                [into](Session& s) {
                    // No queue or no fade yet keeps the step waiting, since the fade starts only
                    // once playback nears the end.
                    if (!s.app.queue || !s.app.queue->fade) return false;
                    return std::chrono::steady_clock::now() - s.app.queue->fade->start >=
                           std::chrono::duration<double>(into);
                }};
}

}  // namespace shots
