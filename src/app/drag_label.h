#pragma once
// The drag-and-drop payload of a library track.

#include <optional>

#include <imgui.h>

#include "library/track_drag.h"

namespace app {

class App;

// Payload type of a library track dragged onto a deck; the data is a library::TrackDrag.
inline constexpr const char* TRACK_DRAG_PAYLOAD = "piste";

// The library track being dragged, when the drag under way carries one and it indexes the library
// the app holds now (same generation, index inside it). Main thread, inside a frame.
std::optional<library::TrackDrag> current_track_drag(const App& app, const ImGuiPayload* payload);

}  // namespace app
