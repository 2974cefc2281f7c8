#pragma once
// The drag-and-drop payload of a library track.

namespace app {

// Payload type of a library track dragged onto a deck; the data is a library::TrackDrag.
inline constexpr const char* TRACK_DRAG_PAYLOAD = "piste";

}  // namespace app
