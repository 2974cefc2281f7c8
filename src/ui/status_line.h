#pragma once
// The status line at the bottom of the window: the sound output, the recording, the help text.

#include <optional>
#include <string>

#include "app/app.h"

namespace app {

inline constexpr const char* STATUS_HELP = "Q / P : lecture A / B · molette sur la forme d'onde : zoom";

// One row: "Sortie : {}" with the engine's status, or "Pas de son : {}" with the start-up error
// (an empty label when there is neither); then, while recording, the file name and the lost
// samples, else the last recording message with an "Afficher" button that reveals its file; the
// help text at the right end. While a close is held back, what it waits for (`close_wait`) comes
// right after the sound output, in place of the help. Main thread, inside the status panel.
void status_line(const std::optional<engine::Engine>& engine, const std::optional<std::string>& engine_error,
                 const std::optional<recorder::Recording>& recording, const std::optional<RecMessage>& rec_message,
                 const std::optional<std::string>& close_wait = std::nullopt);

}  // namespace app
