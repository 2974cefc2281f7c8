#include <utility>

#include "app/app.h"

namespace app {

void App::send(engine::Cmd cmd) const {
    if (engine) engine->send(std::move(cmd));
    // Without an engine the command is dropped here, and with it whatever it carries (a track, a
    // recorder ring, a time-stretcher), on this thread.
}

bool App::deck_playing(std::size_t deck) const {
    return engine && (*engine->decks)[deck].is_playing();
}

}  // namespace app
