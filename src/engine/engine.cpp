#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace engine {

Engine Engine::create() {
    auto [command_tx, command_rx] = platform::channel<Cmd>();
    auto [retired_tx, retired_rx] = platform::bounded_channel<Released>(RETIRED_SLOTS);
    auto decks = std::make_shared<SharedDecks>();
    auto master_level = std::make_shared<LevelCell>(0u);
    auto input_level = std::make_shared<LevelCell>(0u);
    auto mixer = std::make_shared<SharedMixer>(std::move(command_rx), std::move(retired_tx), decks, master_level,
                                               input_level);
    Engine engine;
    engine.commands = std::move(command_tx);
    engine.decks = std::move(decks);
    engine.master_level = std::move(master_level);
    engine.input_level = std::move(input_level);
    engine.retired = std::move(retired_rx);
    engine.mixer = std::move(mixer);
    return engine;
}

namespace {

// Whether what was asked at `at` and is not yet applied still stands in for what the render
// publishes: the render has published, or the command was sent, within RENDER_GRACE.
bool render_runs(const DeckShared& shared, std::chrono::steady_clock::time_point at) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point rendered{Clock::duration(shared.rendered_at())};
    return Clock::now() - std::max(at, rendered) < RENDER_GRACE;
}

}  // namespace

void Engine::send(Cmd cmd) {
    // The play state and the position the command asks of its deck, when it is a Play, a Load
    // or a Seek for one.
    std::optional<std::pair<std::size_t, bool>> play;
    std::optional<std::pair<std::size_t, double>> move;
    if (const auto* p = std::get_if<Cmd::Play>(&cmd.kind)) play = std::pair{p->deck, p->playing};
    if (const auto* load = std::get_if<Cmd::Load>(&cmd.kind)) {
        play = std::pair{load->deck, false};
        move = std::pair{load->deck, 0.0};
    }
    if (const auto* seek = std::get_if<Cmd::Seek>(&cmd.kind)) move = std::pair{seek->deck, std::max(seek->pos, 0.0)};
    // A closed channel hands the command back; it is released here, and the render never counts it.
    if (commands.send(std::move(cmd))) return;
    const auto now = std::chrono::steady_clock::now();
    if (play && play->first < play_asked.size()) {
        PlayAsked& deck = play_asked[play->first];
        ++deck.sent;
        deck.playing = play->second;
        deck.at = now;
    }
    if (move && move->first < position_asked.size()) {
        PositionAsked& deck = position_asked[move->first];
        ++deck.sent;
        deck.position = move->second;
        deck.at = now;
    }
}

bool Engine::playing(std::size_t deck) const {
    const DeckShared& shared = (*decks)[deck];
    const PlayAsked& asked = play_asked[deck];
    if (shared.plays_applied() < asked.sent && render_runs(shared, asked.at)) return asked.playing;
    return shared.is_playing();
}

double Engine::position(std::size_t deck) const {
    const DeckShared& shared = (*decks)[deck];
    const PositionAsked& asked = position_asked[deck];
    if (shared.moves_applied() < asked.sent && render_runs(shared, asked.at)) return asked.position;
    return shared.position();
}

}  // namespace engine
