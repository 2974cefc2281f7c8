#include "engine/engine.h"

#include <utility>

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

void Engine::send(Cmd cmd) const {
    // A closed channel hands the command back; it is released here.
    auto dropped = commands.send(std::move(cmd));
    (void)dropped;
}

}  // namespace engine
