#include "engine/engine.h"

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

void Engine::send(Cmd cmd) {
    // The play state the command asks of its deck, when it is a Play or a Load for one.
    std::optional<std::pair<std::size_t, bool>> asked;
    if (const auto* play = std::get_if<Cmd::Play>(&cmd.kind)) asked = std::pair{play->deck, play->playing};
    if (const auto* load = std::get_if<Cmd::Load>(&cmd.kind)) asked = std::pair{load->deck, false};
    // A closed channel hands the command back; it is released here, and the render never counts it.
    if (commands.send(std::move(cmd))) return;
    if (asked && asked->first < play_asked.size()) {
        PlayAsked& deck = play_asked[asked->first];
        ++deck.sent;
        deck.playing = asked->second;
    }
}

bool Engine::playing(std::size_t deck) const {
    const DeckShared& shared = (*decks)[deck];
    if (shared.plays_applied() < play_asked[deck].sent) return play_asked[deck].playing;
    return shared.is_playing();
}

}  // namespace engine
